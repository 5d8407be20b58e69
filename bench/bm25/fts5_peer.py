#!/usr/bin/env python3
"""The peer of the workspace index: SQLite's FTS5 over the same files, in one
database on disk; prints its size beside the text it holds.
Usage: fts5_peer.py CORPUS-FOLDER DATABASE-PATH"""
import os
import sqlite3
import sys
import time

corpus, database = sys.argv[1], sys.argv[2]
if os.path.exists(database):
    os.remove(database)
connection = sqlite3.connect(database)
connection.execute("CREATE VIRTUAL TABLE chunks USING fts5(path, content)")
text_bytes = 0
start = time.monotonic()
for folder, _, names in os.walk(corpus):
    for name in sorted(names):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        text_bytes += len(data)
        lines = text.split("\n")
        rows = [(path, "\n".join(lines[i:i + 30])) for i in range(0, len(lines), 30)]
        connection.executemany("INSERT INTO chunks VALUES (?, ?)", rows)
connection.commit()
connection.execute("INSERT INTO chunks(chunks) VALUES ('optimize')")
connection.commit()
connection.close()
size = os.path.getsize(database)
print(f"FTS5 peer: {text_bytes / 2**20:.0f} MiB of text, database {size / 2**20:.0f} MiB "
      f"({size / text_bytes:.2f}x the text), built in {time.monotonic() - start:.1f} s")
