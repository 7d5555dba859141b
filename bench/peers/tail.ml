(* A one-argument tail-recursive loop counting down to 0. *)
let rec loop n = if n = 0 then 0 else loop (n - 1)

let () =
  let n = if Array.length Sys.argv > 1 then int_of_string Sys.argv.(1) else 1_000_000_000 in
  Printf.printf "%d\n" (loop n)
