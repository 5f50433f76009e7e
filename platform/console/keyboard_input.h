#pragma once
// Terminal input on a thread of its own: reads the bytes, decodes them into
// key words and puts them in the keyboard buffer; Ctrl+C also raises the
// Ctrl-Break vector. An Esc not followed by the rest of a sequence within the
// escape delay is the Esc key.

// Starts reading `fd` (not owned). `escape_delay_ms` 0 takes ESCDELAY from the
// environment, or 50 ms.
void keyboard_input_start(int fd, int escape_delay_ms = 0);
// Stops and joins the reader; the keys already decoded stay in the buffer.
void keyboard_input_stop();
