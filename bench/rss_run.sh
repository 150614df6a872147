#!/usr/bin/env bash
# Peak memory of `tovidesk-cli run`, served from a loopback server:
#   bench/rss_run.sh [build-dir] cycle   200 plans whose list pages are 1 MB each (500 matches), 1, 8 and 16 fetches in flight
#   bench/rss_run.sh [build-dir] big     one plan whose list page is 50 MB
set -euo pipefail
build=${1:-build}
mode=${2:-cycle}
cli="$build/bin/tovidesk-cli"
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
size=$((1 << 20)); plans=200
if [ "$mode" = big ]; then size=$((50 << 20)); plans=1; fi
python3 - "$work" "$size" <<'PY'
import sys, os
size = int(sys.argv[2])
rows = []
for i in range(500, 0, -1):
    rows.append(f'<li>\t<a href="thread-{100000+i}-1-1.html" title="x">第{i}篇 新闻标题 测试文章</a>  <span>作者{i}</span></li>\r\n')
head = '<html><body>\r\n<!--list-start-->\r\n'
page = (head + ''.join(rows) + '<!--list-end-->\r\n').encode('gbk')
pad = b'<p>footer text</p>\r\n'
page += pad * ((size - len(page)) // len(pad) + 1)
open(os.path.join(sys.argv[1], 'list.html'), 'wb').write(page[:size])
PY
(cd "$work" && exec python3 -m http.server 0 --bind 127.0.0.1 >"$work/server.log" 2>&1) &
server=$!
for _ in $(seq 50); do grep -q 'port' "$work/server.log" 2>/dev/null && break; sleep 0.1; done
port=$(grep -o 'port [0-9]*' "$work/server.log" | head -1 | cut -d' ' -f2)
"$cli" --dir "$work" init >/dev/null
sql="BEGIN;"
for i in $(seq "$plans"); do
  sql+="insert into rule(id,class,code,name,url,ua,buquan,regular,before,after,tindex,uindex,oindex,isdo,lastid,type) values($i,1,'1','plan$i','http://127.0.0.1:$port/list.html','bench','http://x/thread-[1]-1-1.html','<a href=\"thread-(\\d+)-1-1\\.html\"[^>]*>(.*?)</a> <span>(.*?)</span>','<!--list-start-->','<!--list-end-->','2','1','3',1,'','0');"
done
sql+="COMMIT;"
"$cli" --dir "$work" sql "$sql" >/dev/null
for parallel in 1 8 16; do
  "$cli" --dir "$work" sql "delete from info; update rule set lastid='', arttile='', arturl=''" >/dev/null
  /usr/bin/time -v "$cli" --dir "$work" run --pause-ms 0 --parallel "$parallel" >/dev/null 2>"$work/time.txt" || true
  echo "--parallel $parallel: $(grep -E 'Maximum resident' "$work/time.txt" | sed 's/^\s*//'), $(grep Elapsed "$work/time.txt" | sed 's/^\s*//'), articles stored $("$cli" --dir "$work" sql 'select count(*) from info' | sed -n 3p)"
done
# The same pages read the usual Python way (10 threads, whole pages, one regex, sqlite), in the
# same run: the peer the figures above are read against.
cat >"$work/peer.py" <<'PY'
import re, sqlite3, sys, threading, urllib.request
from concurrent.futures import ThreadPoolExecutor
url, plans, db = sys.argv[1], int(sys.argv[2]), sqlite3.connect(sys.argv[3], check_same_thread=False)
db.execute("create table seen(plan, title, url, unique(plan, title, url))")
lock, pattern = threading.Lock(), re.compile(r'<a href="thread-(\d+)-1-1\.html"[^>]*>(.*?)</a> <span>(.*?)</span>', re.S | re.I)
def visit(plan):
    body = urllib.request.urlopen(url, timeout=60).read().decode("gbk", "replace")
    start, end = body.find("<!--list-start-->"), body.find("<!--list-end-->")
    rows = [(plan, m.group(2), m.group(1)) for m in pattern.finditer(re.sub(r"\s+", " ", body[start:end]))]
    with lock, db:
        db.executemany("insert or ignore into seen values(?,?,?)", rows)
with ThreadPoolExecutor(10) as pool: list(pool.map(visit, range(plans)))
print(db.execute("select count(*) from seen").fetchone()[0])
PY
/usr/bin/time -v python3 "$work/peer.py" "http://127.0.0.1:$port/list.html" "$plans" "$work/peer.db" >"$work/peer.out" 2>"$work/peer.txt"
echo "peer (10-thread Python): $(grep -E 'Maximum resident' "$work/peer.txt" | sed 's/^\s*//'), $(grep Elapsed "$work/peer.txt" | sed 's/^\s*//'), rows $(cat "$work/peer.out")"
