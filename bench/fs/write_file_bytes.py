#!/usr/bin/env python3
"""write_file of a large file through the real program (--serve), run by hand.

The page hands a file's bytes over as a JSON array of numbers (the wire
format); this prints, for each size, the program's peak memory growth over the
file's size (anchor: 2x, the goal) and the request's wall and CPU time,
beside the body's own size (about 3.4x the file). A body sent as one request
is held whole before its call may run (so that a sender that stalls holds up
no other call); the page sends large bodies in 4 MB pieces, which are held
whole too. At 100 MiB the body is about 350 MB, within the serve limit of
512 MiB.

    python3 bench/fs/write_file_bytes.py [path/to/velsor] [MiB ...]   (default build/velsor, 10 100)
"""
import http.client
import os
import random
import subprocess
import sys
import tempfile
import time


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/velsor"
    sizes = [int(s) for s in sys.argv[2:]] or [10, 100]
    rng = random.Random(7)
    print(f"load {os.getloadavg()[0]:.2f}")
    for mib in sizes:
        size = mib << 20
        # A 1 MiB block of every byte value, text-heavy ones more often, repeated.
        block = bytes(rng.choices(range(256), weights=[8 if 32 <= b < 127 else 1 for b in range(256)], k=1 << 20))
        block_text = ",".join(map(str, block)).encode()
        body = b'{"path":%s,"contents":[' + b",".join([block_text] * mib) + b"]}"
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "out.bin")
            body = body.replace(b"%s", ('"%s"' % target).encode(), 1)
            env = dict(os.environ, LOCALAPPDATA=work)
            # Started here, so its pid is the one measured (never another copy's).
            child = subprocess.Popen([binary, "--serve"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
            try:
                first = child.stdout.readline().decode()
                url = first.split()[1]
                host_port = url.split("//")[1].split("/")[0]
                token = url.split("token=")[1].strip()
                host, port = host_port.split(":")
                time.sleep(0.3)
                before_rss = status_kib(child.pid, "VmRSS")
                before_cpu = cpu_seconds(child.pid)
                conn = http.client.HTTPConnection(host, int(port), timeout=600)
                started = time.monotonic()
                conn.request("POST", "/ipc/write_file", body, {"Authorization": "Bearer " + token,
                                                                "Content-Type": "application/json"})
                reply = conn.getresponse()
                answer = reply.read()
                wall = time.monotonic() - started
                cpu = cpu_seconds(child.pid) - before_cpu
                peak = status_kib(child.pid, "VmHWM")
                ok = reply.status == 200 and os.path.getsize(target) == size
                growth = (peak - before_rss) * 1024
                print(f"write_file {mib} MiB: peak RSS growth {growth / size:.2f}x the file (anchor 2x), "
                      f"body {len(body) / size:.2f}x the file; wall {wall:.2f} s, program CPU {cpu:.2f} s"
                      + ("" if ok else f"  FAILED {reply.status} {answer[:200]!r}"))
            finally:
                child.terminate()
                child.wait(10)


if __name__ == "__main__":
    main()
