"""An HTTPS server of byte ranges that misbehaves on purpose, for the download tests.

It serves the files of the folder given (the package server's document root) with Accept-Ranges,
an entity tag made from the file's size and time, single ranges and If-Range, like an ordinary
server. The first segment of a URL picks how it misbehaves; the rest is the file's path. Range
requests are counted per URL from 1, and the counted one of them misbehaves:

  /plain/<path>           nothing: an ordinary server
  /cut-second/<path>      the 2nd range request gets half its body, then the line is cut
  /slow-first/<path>      the 1st range request trickles (1 KiB every 100 ms), the rest is quick
  /status-third/<path>    the 3rd range request gets 503 with a page
  /wrong-second/<path>    the 2nd range request gets a 206 of the range one byte further on
  /wrong-always/<path>    every range request gets a 206 that names another size
  /ignore-ranges/<path>   offers ranges, then answers every range request with the whole file
  /paced/<path>           every range request arrives at about 2 MiB a second

Each request goes to the log file as "<method> <url> <range or -> <status>".
Usage: range_server.py CERT KEY ROOT LOG; prints the port it listens on.
"""
import http.server
import os
import socket
import ssl
import sys
import threading
import time

ROOT = ""
LOG = ""
LOCK = threading.Lock()
COUNTS = {}


def count(url):
    with LOCK:
        COUNTS[url] = COUNTS.get(url, 0) + 1
        return COUNTS[url]


def log(line):
    with LOCK, open(LOG, "a", encoding="ascii", errors="replace") as out:
        out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers, body, rate=None):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if rate is None:
            self.wfile.write(body)
            return
        step, pause = rate
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(pause)

    def do_GET(self):
        asked = self.headers.get("Range")
        parts = self.path.split("/", 2)
        if len(parts) < 3:
            self.answer(404, [], b"no such file")
            return
        mode, rest = parts[1], parts[2]
        path = os.path.join(ROOT, rest)
        try:
            with open(path, "rb") as source:
                data = source.read()
            stat = os.stat(path)
        except OSError:
            log("GET %s %s 404" % (self.path, asked or "-"))
            self.answer(404, [], b"no such file")
            return
        tag = '"%x-%x"' % (stat.st_mtime_ns, len(data))
        whole = [("ETag", tag), ("Accept-Ranges", "bytes")]
        if_range = self.headers.get("If-Range")
        if not asked or (if_range is not None and if_range != tag) or mode == "ignore-ranges":
            log("GET %s %s 200" % (self.path, asked or "-"))
            self.answer(200, whole, data)
            return
        first, last = asked.split("=", 1)[1].split("-")
        first, last = int(first), min(int(last), len(data) - 1)
        number = count(self.path)
        body = data[first:last + 1]
        content_range = "bytes %d-%d/%d" % (first, last, len(data))
        if mode == "status-third" and number == 3:
            log("GET %s %s 503" % (self.path, asked))
            self.answer(503, [], b"busy, try later " * 100)
            return
        if mode == "wrong-second" and number == 2:
            content_range = "bytes %d-%d/%d" % (first + 1, last + 1, len(data))
        if mode == "wrong-always":
            content_range = "bytes %d-%d/%d" % (first, last, len(data) + 1)
        log("GET %s %s 206" % (self.path, asked))
        headers = whole + [("Content-Range", content_range)]
        if mode == "cut-second" and number == 2:
            self.send_response(206)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            # Under the TLS layer, with no close_notify: the line is cut.
            self.request.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        rate = None
        if mode == "slow-first" and number == 1:
            rate = (1024, 0.1)
        if mode == "paced":
            rate = (64 * 1024, 0.03)
        self.answer(206, headers, body, rate)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    global ROOT, LOG
    ROOT, LOG = sys.argv[3], sys.argv[4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
