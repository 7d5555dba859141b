;; Rounds of: split a file's UTF-8 text into its characters (one string each), join them back.
(import (chicken base) (chicken io) (chicken string) (chicken process-context))

(define (utf8-length b)
  (cond ((< b #x80) 1) ((< b #xE0) 2) ((< b #xF0) 3) (else 4)))

(define (characters s)
  (let ((n (string-length s)))
    (let loop ((i 0) (acc '()))
      (if (>= i n)
          (reverse acc)
          (let ((j (min n (+ i (utf8-length (char->integer (string-ref s i)))))))
            (loop j (cons (substring s i j) acc)))))))

(define args (command-line-arguments))
(define text (with-input-from-file (car args) (lambda () (read-string #f))))
(define rounds (if (null? (cdr args)) 10 (string->number (cadr args))))

(let loop ((r rounds) (out ""))
  (if (= r 0)
      (begin (display (string-length out)) (newline))
      (loop (- r 1) (string-intersperse (characters text) ""))))
