#!/usr/bin/env python3
"""Serves the page's folder on a free loopback port, with the types a browser
needs (application/wasm for the module), and prints the page's address.

    serve.py FOLDER [--port N] [--open]
"""
import argparse
import functools
import http.server
import sys
import webbrowser

TYPES = {".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".js": "text/javascript", ".wav": "audio/wav", ".svg": "image/svg+xml"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def log_message(self, format, *args):  # quiet: the address is what matters
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that leaves a page drops the requests still under way.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def server(folder, port=0, handler=Handler):
    """A server of `folder` on 127.0.0.1, on `port` or a free one."""
    return Server(("127.0.0.1", port), functools.partial(handler, directory=folder))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--open", action="store_true", help="open the page in the browser")
    args = parser.parse_args()
    httpd = server(args.folder, args.port)
    address = f"http://127.0.0.1:{httpd.server_address[1]}/index.html"
    print(f"The keypad's page: {address}", flush=True)
    if args.open:
        webbrowser.open(address)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        sys.exit(0)


if __name__ == "__main__":
    main()
