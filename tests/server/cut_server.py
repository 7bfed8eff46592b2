"""An HTTPS server that cuts every response short, for the download tests.

It answers each request with a 200 that announces 200000 bytes, sends 100000 bytes of 'Z' and
closes the connection. Usage: cut_server.py CERT KEY; prints the port it listens on.
"""
import socket
import ssl
import sys


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        try:
            with context.wrap_socket(connection, server_side=True) as tls:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            b"Content-Length: 200000\r\nConnection: close\r\n\r\n")
                tls.sendall(b"Z" * 100000)
                # Closing the socket under the TLS layer, with no close_notify: the line is cut.
                connection.shutdown(socket.SHUT_RDWR)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()


if __name__ == "__main__":
    main()
