(* Rounds of: split a file's UTF-8 text into its characters (one string each), join them back. *)
let utf8_length b = if b < 0x80 then 1 else if b < 0xE0 then 2 else if b < 0xF0 then 3 else 4

let characters s =
  let n = String.length s in
  let rec go i acc =
    if i >= n then List.rev acc
    else
      let j = min n (i + utf8_length (Char.code s.[i])) in
      go j (String.sub s i (j - i) :: acc)
  in
  go 0 []

let () =
  let text =
    let ic = open_in_bin Sys.argv.(1) in
    let s = really_input_string ic (in_channel_length ic) in
    close_in ic;
    s
  in
  let rounds = if Array.length Sys.argv > 2 then int_of_string Sys.argv.(2) else 10 in
  let out = ref "" in
  for _ = 1 to rounds do
    out := String.concat "" (characters text)
  done;
  Printf.printf "%d\n" (String.length !out)
