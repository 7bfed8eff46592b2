"""An HTTP proxy that only tunnels (CONNECT), for the download tests.

It listens on two ports of 127.0.0.1 and prints them on one line: the first tunnels every CONNECT
to the address asked for; the second answers every request with 407, as an office proxy that
wants credentials does. Each request's first line goes to the log file given as the argument, so
a test can tell that a transfer went through the proxy. Usage: connect_proxy.py LOG
"""
import socket
import sys
import threading

LOG_LOCK = threading.Lock()


def log(path, line):
    with LOG_LOCK, open(path, "a", encoding="ascii", errors="replace") as out:
        out.write(line + "\n")


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    return data


def pipe(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(connection, log_path, wants_credentials):
    try:
        head = read_head(connection)
        if head is None:
            return
        first = head.split(b"\r\n", 1)[0].decode("ascii", "replace")
        log(log_path, first)
        parts = first.split()
        if wants_credentials:
            connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"office\"\r\n"
                               b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if len(parts) < 2 or parts[0] != "CONNECT":
            connection.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                               b"Connection: close\r\n\r\n")
            return
        host, _, port = parts[1].rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        back = threading.Thread(target=pipe, args=(upstream, connection), daemon=True)
        back.start()
        pipe(connection, upstream)
        back.join()
        upstream.close()
    except OSError:
        pass
    finally:
        connection.close()


def listen():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener


def accept_loop(listener, log_path, wants_credentials):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, log_path, wants_credentials),
                         daemon=True).start()


def main():
    log_path = sys.argv[1]
    tunnel, refusing = listen(), listen()
    print(tunnel.getsockname()[1], refusing.getsockname()[1], flush=True)
    threading.Thread(target=accept_loop, args=(refusing, log_path, True), daemon=True).start()
    accept_loop(tunnel, log_path, False)


if __name__ == "__main__":
    main()
