"""A serial server for the tests: pyserial's RFC 2217 server side
(serial.rfc2217.PortManager) on 127.0.0.1, around a port object that reports
every setting the client makes.

Lines to the test (standard output):
  port N            listening on port N (printed first)
  set NAME VALUE    the client set baudrate, bytesize, parity, stopbits, dtr, rts or break_condition
  data HEX          bytes the client sent, as written to the port
  sent              a "send" has been written out whole
  closed            the client went away
Lines from the test (standard input):
  send PATH         the device sends the file's bytes to the client, holding them while the client's RTS is off
  cts 0|1           the device's CTS line
"""
import socket
import sys
import threading
import time

import serial.rfc2217

report_lock = threading.Lock()


def report(text):
    with report_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class RecordingPort:
    """What PortManager needs of a serial port; settings are reported."""

    REPORTED = ("baudrate", "bytesize", "parity", "stopbits", "dtr", "rts", "break_condition")

    def __init__(self):
        values = dict(baudrate=9600, bytesize=8, parity="N", stopbits=1, dtr=False, rts=False,
                      break_condition=False, xonxoff=False, rtscts=False, cts=True, dsr=True, ri=False, cd=True)
        object.__setattr__(self, "values", values)

    def __getattr__(self, name):
        try:
            return self.values[name]
        except KeyError:
            raise AttributeError(name)

    def __setattr__(self, name, value):
        self.values[name] = value
        if name in self.REPORTED:
            report("set %s %s" % (name, value))

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    report("port %d" % listener.getsockname()[1])
    sock, _ = listener.accept()
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    port = RecordingPort()
    connection = Connection(sock)
    manager = serial.rfc2217.PortManager(port, connection)
    done = threading.Event()

    def from_client():
        while True:
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                break
            written = b"".join(manager.filter(data))
            if written:
                report("data " + written.hex())
        report("closed")
        done.set()

    def modem_lines():
        while not done.is_set():
            try:
                manager.check_modem_lines()
            except OSError:
                return
            time.sleep(0.01)

    def send(path):
        with open(path, "rb") as f:
            payload = f.read()
        at = 0
        while at < len(payload) and not done.is_set():
            if not port.rts:  # hardware flow control: the client holds the device
                time.sleep(0.001)
                continue
            chunk = payload[at:at + 256]
            connection.write(b"".join(manager.escape(chunk)))
            at += len(chunk)
        report("sent")

    threading.Thread(target=from_client, daemon=True).start()
    threading.Thread(target=modem_lines, daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "send":
            threading.Thread(target=send, args=(words[1],), daemon=True).start()
        elif words[0] == "cts":
            port.values["cts"] = words[1] == "1"


if __name__ == "__main__":
    main()
