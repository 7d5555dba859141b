(* Rounds of: tabulate 1e6 integers, map +1, left fold with +, length. *)
let () =
  let rounds = if Array.length Sys.argv > 1 then int_of_string Sys.argv.(1) else 10 in
  let sum = ref 0 and len = ref 0 in
  for _ = 1 to rounds do
    let l = List.map (fun x -> x + 1) (List.init 1_000_000 (fun i -> i)) in
    sum := List.fold_left ( + ) 0 l;
    len := List.length l
  done;
  Printf.printf "%d %d\n" !sum !len
