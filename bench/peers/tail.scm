;; A one-argument tail-recursive loop counting down to 0.
(import (chicken base) (chicken process-context))

(define (loop n) (if (= n 0) 0 (loop (- n 1))))

(display (loop (let ((args (command-line-arguments)))
                 (if (null? args) 1000000000 (string->number (car args))))))
(newline)
