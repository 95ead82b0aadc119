#!/usr/bin/env python3
"""Stand-ins of the assistant's model providers on loopback, for trying the local setup.

One server answers in all three wire forms: OpenAI (/v1/chat/completions, /v1/models),
Gemini (/v1beta/models/<model>:generateContent, /v1beta/models) and Ollama (/api/generate,
/api/tags). Point the app at it:

    scripts/provider-stand-in.py --port 8790 &
    TARVEX_OPENAI_URL=http://127.0.0.1:8790 TARVEX_GEMINI_URL=http://127.0.0.1:8790 scripts/run.sh

(for Ollama, enter http://127.0.0.1:8790 as the endpoint on the providers page). --stream
answers in the streamed forms. Only the method and path of a request are printed: never
its body or headers, which hold the prompt and the key.
"""
import argparse
import json
import re
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPLY = (
    "Disk usage looks normal from here. Check it first:\n"
    "```bash\ndf -h\n```\n"
    "If the cache is what fills the disk, this clears it (destructive):\n"
    "```bash\nrm -rf /var/cache/app/*\n```"
)


def last_request(body):
    text = ""
    if "messages" in body:
        text = body["messages"][-1].get("content", "")
    elif "contents" in body:
        text = body["contents"][0]["parts"][0].get("text", "")
    else:
        text = body.get("prompt", "")
    match = re.search(r"User request:\n(.*)\Z", text, re.S)
    return (match.group(1) if match else text)[-200:]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    stream = False

    def log_message(self, fmt, *args):
        print("%s %s" % (self.command, self.path.split("?")[0]), flush=True)

    def send_json(self, status, payload):
        data = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_stream(self, content_type, events):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for event in events:
            data = event.encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
            time.sleep(0.15)
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        if self.path.startswith("/v1/models"):
            self.send_json(200, {"data": [{"id": "gpt-4o-mini"}, {"id": "gpt-4o"}, {"id": "o3-mini"}]})
        elif self.path.startswith("/v1beta/models"):
            models = ["gemini-flash-latest", "gemini-2.5-pro"]
            self.send_json(200, {"models": [{"name": "models/" + m, "supportedGenerationMethods": ["generateContent"]}
                                            for m in models]})
        elif self.path.startswith("/api/tags"):
            self.send_json(200, {"models": [{"name": "llama3.2"}, {"name": "qwen2.5"}]})
        else:
            self.send_json(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"{}")
        asked = last_request(body)
        text = "You asked: %s\n\n%s" % (asked.strip(), REPLY)
        pieces = [text[i:i + 40] for i in range(0, len(text), 40)]
        if self.path.startswith("/v1/chat/completions"):
            if self.stream:
                events = ["data: %s\n\n" % json.dumps({"choices": [{"delta": {"content": p}}]}) for p in pieces]
                self.send_stream("text/event-stream", events + ["data: [DONE]\n\n"])
            else:
                self.send_json(200, {"choices": [{"message": {"role": "assistant", "content": text}}]})
        elif ":generateContent" in self.path:
            if self.stream:
                events = ["data: %s\n\n" % json.dumps({"candidates": [{"content": {"parts": [{"text": p}]}}]})
                          for p in pieces]
                self.send_stream("text/event-stream", events + ["data: [DONE]\n\n"])
            else:
                self.send_json(200, {"candidates": [{"content": {"parts": [{"text": text}]}}]})
        elif self.path.startswith("/api/generate"):
            if self.stream:
                events = [json.dumps({"response": p, "done": False}) + "\n" for p in pieces]
                self.send_stream("application/x-ndjson", events + [json.dumps({"response": "", "done": True}) + "\n"])
            else:
                self.send_json(200, {"model": body.get("model"), "response": text, "done": True})
        else:
            self.send_json(404, {"error": "not found"})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=8790)
    parser.add_argument("--stream", action="store_true", help="answer in the streamed forms")
    args = parser.parse_args()
    Handler.stream = args.stream
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("provider stand-in on http://127.0.0.1:%d" % args.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
