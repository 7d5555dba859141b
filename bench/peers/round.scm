;; Rounds of: tabulate 1e6 integers, map +1, left fold with +, length.
(import (chicken base) (chicken process-context))

(define (tabulate n f)
  (let loop ((i 0))
    (if (= i n) '() (cons (f i) (loop (+ i 1))))))

(define rounds
  (let ((args (command-line-arguments)))
    (if (null? args) 10 (string->number (car args)))))

(let loop ((r rounds) (sum 0) (len 0))
  (if (= r 0)
      (begin (display sum) (display " ") (display len) (newline))
      (let* ((l (map (lambda (x) (+ x 1)) (tabulate 1000000 (lambda (i) i))))
             (s (foldl + 0 l)))
        (loop (- r 1) s (length l)))))
