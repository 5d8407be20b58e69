#!/usr/bin/env python3
"""A small MCP server for tests that misbehaves on request.

FAULT selects the misbehaviour: "" (none), exit-on-init, exit-on-list,
bad-utf8, init-error, bad-tool, tools-not-array (tools/list answers
{"tools": {...}}), deaf (never reads stdin), chatty (sends a
notification and a ping before each reply, and stops when the ping is not
answered with an empty result before the next request), deep (sends messages
of its own nested 100,000 deep, and one with a NUL inside, before each reply).
EXTRA_TOOLS (a JSON list) is
added to the tool list. PAGE_SIZE=N answers tools/list in pages of N tools
linked by nextCursor; ENDLESS=1 answers every page with one more tool and a
new cursor, forever. The tool "reply" answers its "result" argument as
the whole result, "fail" a JSON-RPC error. RAW_REPLY makes every tools/call
answer '{"jsonrpc":"2.0","id":<its id>,' followed by RAW_REPLY's characters
as bytes 0-255 (a reply cut short, a bad escape, a byte that is not UTF-8).
GRANDCHILD=1 starts a sleeping
child first and writes its pid to $PID_FILE. Every request id read is
appended to $IDS_FILE when set.
"""
import json
import os
import subprocess
import sys
import time

fault = os.environ.get("FAULT", "")
out = sys.stdout


def send(message):
    out.write(json.dumps(message) + "\n")
    out.flush()


if os.environ.get("GRANDCHILD") == "1":
    child = subprocess.Popen(["sleep", "300"])
    with open(os.environ["PID_FILE"], "w") as f:
        f.write(f"{os.getpid()} {child.pid}")

if fault == "deaf":
    time.sleep(300)

tools = [
    {"name": "echo", "description": "Echoes its text", "inputSchema": {"type": "object"}},
    {"name": "env", "inputSchema": {"type": "object"}},
    {"name": "die", "inputSchema": {"type": "object"}},
    {"name": "reply", "inputSchema": {"type": "object"}},
    {"name": "fail", "inputSchema": {"type": "object"}},
] + json.loads(os.environ.get("EXTRA_TOOLS", "[]"))

ping_unanswered = False

for line in sys.stdin:
    message = json.loads(line)
    if "id" not in message:
        continue
    if "method" not in message:  # the client's reply to a request of ours
        if message["id"] == "srv-1":
            if message.get("result") != {} or "error" in message:
                sys.exit(4)
            ping_unanswered = False
        continue
    if ping_unanswered:
        sys.exit(4)
    rid, method = message["id"], message["method"]
    if os.environ.get("IDS_FILE"):
        with open(os.environ["IDS_FILE"], "a") as f:
            f.write(f"{method} {rid}\n")
    if fault == "chatty":
        send({"jsonrpc": "2.0", "method": "notifications/tools/list_changed"})
        send({"jsonrpc": "2.0", "id": "srv-1", "method": "ping"})
        ping_unanswered = True
        out.write("not json at all\n")
        send({"jsonrpc": "2.0", "id": 999, "result": {"late": True}})
    if fault == "deep":
        # Written by hand: json.dumps cannot nest this deep.
        deep = "[" * 100000 + "]" * 100000
        out.write('{"jsonrpc":"2.0","id":' + deep + ',"method":"ping"}\n')
        out.write('{"jsonrpc":"2.0","method":"notifications/progress","params":{"p":' + deep + '}}\n')
        out.write('{"jsonrpc":"2.0","id":"srv-2","method":"ping"}\0{"jsonrpc":"2.0","id":' + deep + '}\n')
        out.flush()
    if method == "initialize":
        if fault == "exit-on-init":
            sys.exit(0)
        if fault == "bad-utf8":
            sys.stdout.buffer.write(b'{"jsonrpc":"2.0","id":1,"result":"\xff\xfe"}\n')
            sys.stdout.buffer.flush()
            continue
        if fault == "init-error":
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32000, "message": "no thanks"}})
            continue
        send({"jsonrpc": "2.0", "id": rid, "result": {"protocolVersion": "2024-11-05", "capabilities": {}}})
    elif method == "tools/list":
        if fault == "exit-on-list":
            sys.exit(3)
        listed = tools + ([{"description": "no name"}] if fault == "bad-tool" else [])
        cursor = (message.get("params") or {}).get("cursor")
        if os.environ.get("ENDLESS") == "1":
            n = int(cursor or "0")
            page = {"tools": [{"name": f"t{n}"}], "nextCursor": str(n + 1)}
        elif os.environ.get("PAGE_SIZE"):
            size, start = int(os.environ["PAGE_SIZE"]), int(cursor or "0")
            page = {"tools": listed[start:start + size]}
            if start + size < len(listed):
                page["nextCursor"] = str(start + size)
        elif fault == "tools-not-array":
            page = {"tools": {"echo": {"description": "an object, not a list"}}}
        else:
            page = {"tools": listed}
        send({"jsonrpc": "2.0", "id": rid, "result": page})
    elif method == "tools/call" and "RAW_REPLY" in os.environ:
        head = '{"jsonrpc":"2.0","id":' + json.dumps(rid) + ','
        sys.stdout.buffer.write(head.encode() + os.environ["RAW_REPLY"].encode("latin-1") + b"\n")
        sys.stdout.buffer.flush()
    elif method == "tools/call":
        name = message["params"]["name"]
        args = message["params"].get("arguments", {})
        if name == "reply":
            send({"jsonrpc": "2.0", "id": rid, "result": args["result"]})
            continue
        if name == "fail":
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32000, "message": "broken"}})
            continue
        if name == "die":
            flag = os.environ.get("DIE_FLAG", "")
            if not flag or not os.path.exists(flag):
                if flag:
                    open(flag, "w").close()
                sys.exit(1)
            text = "survived"
        if name == "env":
            text = os.environ.get(args.get("name", ""), "<unset>")
        elif name != "die":
            text = args.get("text", "")
        send({"jsonrpc": "2.0", "id": rid, "result": {"content": [{"type": "text", "text": text}]}})
    else:
        send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32601, "message": "Method not found"}})
