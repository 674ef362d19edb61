#!/usr/bin/env python3
"""Mutation campaign against scene loading: makes a seed corpus, mutates it,
runs every case through morvendil-bench under a time and memory limit, and
keeps, classifies, minimises and groups the failing cases.

  loadfuzz.py run --out DIR [--cases N] [--seed S] [--jobs J] [--first K]
  loadfuzz.py minimise --out DIR [--limit N]
  loadfuzz.py report --out DIR
See README.md."""

import argparse
import collections
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutators  # noqa: E402
import seeds  # noqa: E402

# Loading is what the campaign tries; the stages after it are skipped to keep a case near one second.
DRIVER_ARGS = ["--resolution", "16", "--no-resample", "--threads", "1"]
FAMILIES = [("byte", 28), ("grammar", 34), ("binary", 12), ("compressed", 12), ("image", 9), ("include", 5)]
# --mix wide: images of every kind the decoder reads and compressed scenes that include each other or
# themselves weigh as much as the scene mutations.
WIDE_FAMILIES = [("byte", 14), ("grammar", 16), ("binary", 8), ("compressed", 6), ("image", 4),
                 ("imagekinds", 32), ("include", 4), ("nested", 16)]
FAILING = {"crash", "hang", "oom-crash", "exit1-bare", "slow", "exit-other", "oom-refusal"}


class Context:
    def __init__(self, args):
        self.root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
        self.build = os.path.abspath(args.build or os.path.join(self.root, "build"))
        self.driver = os.path.join(self.build, "bench/driver/morvendil-bench")
        self.out = os.path.abspath(args.out)
        self.timeout = args.timeout
        self.memory = args.memory_gb << 30
        self.display = args.display
        self.seed_dir = os.path.join(self.out, "seeds")
        self.aux = {}
        self.texts, self.binaries = [], []
        self.families = WIDE_FAMILIES if getattr(args, "mix", "default") == "wide" else FAMILIES
        self.images = {}          # name -> bytes of the helper's images of every kind
        self.image_scenes = {}    # extension -> binary scene naming "m.<extension>"

    def load_seeds(self):
        if not os.path.isdir(self.seed_dir) or not os.path.exists(os.path.join(self.seed_dir, "index.json")):
            names, binaries = seeds.write_corpus(self.seed_dir, self.build)
            with open(os.path.join(self.seed_dir, "index.json"), "w") as f:
                json.dump({"texts": names, "binaries": binaries}, f)
        with open(os.path.join(self.seed_dir, "index.json")) as f:
            index = json.load(f)
        self.texts, self.binaries = index["texts"], index["binaries"]
        for name in os.listdir(self.seed_dir):
            if name.startswith("inc_") or name.startswith("img."):
                self.aux[name] = read(os.path.join(self.seed_dir, name))
        mutators.JPEG_SEED[0] = self.aux["img.jpg"]
        kinds_dir = os.path.join(self.seed_dir, "kinds")
        if os.path.isdir(kinds_dir):
            for name in sorted(os.listdir(kinds_dir)):
                path = os.path.join(kinds_dir, name)
                if name.startswith("scene_"):
                    self.image_scenes[name[len("scene_"):-len(".iv")]] = read(path)
                else:
                    self.images[name] = read(path)

    def seed_bytes(self, name):
        return read(os.path.join(self.seed_dir, name))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_case(ctx, seed, index):
    """Deterministic case `index` of campaign `seed`: {main, files, family, note, display}."""
    rng = random.Random("%d:%d" % (seed, index))
    total = sum(w for _, w in ctx.families)
    pick = rng.randrange(total)
    for family, weight in ctx.families:
        if pick < weight:
            break
        pick -= weight
    files = dict(ctx.aux)
    text_seed = rng.choice(ctx.texts)
    main = "case" + os.path.splitext(text_seed)[1]
    if family == "byte":
        data, note = mutators.byte_mutate(rng, ctx.seed_bytes(text_seed))
    elif family == "grammar":
        data, note = mutators.grammar_mutate(rng, ctx.seed_bytes(text_seed))
    elif family == "binary":
        text_seed = rng.choice(ctx.binaries)
        main = "case.iv"
        data, note = mutators.binary_mutate(rng, ctx.seed_bytes(text_seed))
    elif family == "compressed":
        source = rng.choice(["byte", "grammar", "binary", "none"])
        if source == "binary":
            text_seed = rng.choice(ctx.binaries)
            data, note = mutators.binary_mutate(rng, ctx.seed_bytes(text_seed))
        elif source == "byte":
            data, note = mutators.byte_mutate(rng, ctx.seed_bytes(text_seed))
        elif source == "grammar":
            data, note = mutators.grammar_mutate(rng, ctx.seed_bytes(text_seed))
        else:
            data, note = ctx.seed_bytes(text_seed), "none"
        data, packing = mutators.compress(rng, data)
        note = "compressed:%s:%s" % (packing, note)
        main = "case.iv"
    elif family == "image":
        image, ext, note = mutators.image_case(rng)
        files["m." + ext] = image
        wrapper = rng.choice(["iv", "iv", "vrml2", "inline"])
        if wrapper == "vrml2":
            main = "case.wrl"
            data = (seeds.VRML2 + 'Shape { appearance Appearance { texture ImageTexture { url "m.%s" } }'
                    ' geometry Box {} }\n' % ext).encode()
        elif wrapper == "inline":
            data = (seeds.HEADER + 'Separator { File { name "inc_m.iv" } Cube {} }\n').encode()
            files["inc_m.iv"] = (seeds.HEADER + 'Texture2 { filename "m.%s" } Sphere {}\n' % ext).encode()
            main = "case.iv"
        else:
            main = "case.iv"
            node = rng.choice(['Texture2 { filename "m.%s" }', 'Texture2 { filename "m.%s" model DECAL }',
                               'Texture3 { filenames [ "m.%s", "m.%s" ] }'])
            data = (seeds.HEADER + "Separator { " + node.replace("%s", ext) + " Cube {} }\n").encode()
        text_seed = "image"
    elif family == "imagekinds":
        main, note = image_kinds_case(ctx, rng, files)
        data = files[main]
        text_seed = "imagekinds"
    elif family == "nested":
        main, note = mutators.nested_case(rng, files)
        data = files[main]
        text_seed = "nested"
    else:  # include: a mutated scene read through a File node of a valid one
        inner_family = rng.choice(["byte", "grammar", "binary"])
        if inner_family == "binary":
            text_seed = rng.choice(ctx.binaries)
            inner, note = mutators.binary_mutate(rng, ctx.seed_bytes(text_seed))
        elif inner_family == "byte":
            inner, note = mutators.byte_mutate(rng, ctx.seed_bytes(text_seed))
        else:
            inner, note = mutators.grammar_mutate(rng, ctx.seed_bytes(text_seed))
        files["inc_m.iv"] = inner
        how = rng.choice(['File { name "inc_m.iv" }', 'WWWInline { name "inc_m.iv" }',
                          'DEF F File { name "inc_m.iv" } USE F'])
        data = (seeds.HEADER + "Separator { Cube {} " + how + " }\n").encode()
        note = "include:" + note
        main = "case.iv"
    files[main] = data
    display = ctx.display if rng.random() < 0.6 else None
    return {"index": index, "seed": seed, "family": family, "source": text_seed, "note": note,
            "main": main, "files": files, "display": display}


def image_kinds_case(ctx, rng, files):
    """One to three images of the helper's kinds, the first always mutated, named by an Inventor text,
    a binary Inventor or a VRML97 scene. Returns (main, note)."""
    names = sorted(ctx.images)
    picked = []
    for i in range(rng.randint(1, 3)):
        seed_name = rng.choice(names)
        ext = seed_name.rsplit(".", 1)[1]
        data = ctx.images[seed_name]
        note = "none"
        if i == 0 or rng.random() < 0.5:
            data, note = mutators.image_mutate(rng, data)
        if i == 0:
            first = "%s:%s" % (seed_name.rsplit(".", 1)[0], note)
        files["m%d.%s" % (i, ext)] = data
        picked.append(("m%d.%s" % (i, ext), ext))
    wrapper = rng.choice(["iv", "binary", "vrml2"])
    if wrapper == "binary" and picked[0][1] in ctx.image_scenes:
        # Coin's binary scene naming "m.<ext>": the one image it names is the first.
        files["m." + picked[0][1]] = files["m0." + picked[0][1]]
        files["case.iv"] = ctx.image_scenes[picked[0][1]]
        return "case.iv", "imagekinds:binary:" + first
    if wrapper == "vrml2":
        text = seeds.VRML2 + "".join(
            'Shape { appearance Appearance { texture ImageTexture { url "%s" } } geometry IndexedFaceSet {'
            ' coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0, 1, 2, -1 ] } }\n' % name
            for name, _ in picked)
        files["case.wrl"] = text.encode()
        return "case.wrl", "imagekinds:vrml2:" + first
    body = "".join('Separator { Texture2 { filename "%s" } Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }'
                   ' IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } } ' % name for name, _ in picked)
    files["case.iv"] = (seeds.HEADER + "Separator { " + body + "}\n").encode()
    return "case.iv", "imagekinds:iv:" + first


def limit_memory(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return apply


def run_driver(ctx, directory, main, display, timeout=None, extra=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    if display:
        env["DISPLAY"] = display
    cmd = (extra or []) + [ctx.driver, main] + DRIVER_ARGS
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=directory, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=limit_memory(ctx.memory), start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout or ctx.timeout)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        timed_out = True
    return proc.returncode, timed_out, time.monotonic() - start, out.decode(errors="replace"), \
        err.decode(errors="replace")


def classify(rc, timed_out, seconds, out, err, names):
    lines = [l for l in err.splitlines() if l.strip()]
    if timed_out:
        return "hang"
    if rc < 0:
        if "bad_alloc" in err or "out of memory" in err.lower():
            return "oom-crash"
        return "crash"
    if rc == 0:
        return "ok"
    if rc != 1:
        return "exit-other"
    if "out of memory" in err.lower():
        return "oom-refusal"
    if seconds > 10:
        return "slow"
    if "bench: load " in out:
        return "exit1-after-load"
    named = [l for l in lines if any(n in l for n in names) and not l.startswith("Reading model")]
    return "exit1-named" if named else "exit1-bare"


def signal_name(rc):
    try:
        return signal.Signals(-rc).name
    except ValueError:
        return str(rc)


def write_files(directory, files):
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def run_case(ctx, case, work_root):
    directory = tempfile.mkdtemp(dir=work_root)
    try:
        write_files(directory, case["files"])
        rc, timed_out, seconds, out, err = run_driver(ctx, directory, case["main"], case["display"])
        outcome = classify(rc, timed_out, seconds, out, err, list(case["files"]))
        record = {k: case[k] for k in ("index", "seed", "family", "source", "note", "main", "display")}
        record.update(outcome=outcome, rc=rc, seconds=round(seconds, 2),
                      signal=signal_name(rc) if rc < 0 else None,
                      message=[l for l in err.splitlines() if l.strip() and "::" not in l][-3:])
        if outcome in FAILING:
            target = os.path.join(ctx.out, "fail", "%d-%06d" % (case["seed"], case["index"]))
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(directory, target)
            with open(os.path.join(target, "meta.json"), "w") as f:
                json.dump(record, f, indent=1)
        return record
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def command_run(args):
    ctx = Context(args)
    os.makedirs(ctx.out, exist_ok=True)
    ctx.load_seeds()
    work_root = tempfile.mkdtemp(prefix="loadfuzz-")
    results = os.path.join(ctx.out, "results-%d.jsonl" % args.seed)
    lock = threading.Lock()
    counts = collections.Counter()
    done = [0]
    with open(results, "a") as sink:
        def one(index):
            record = run_case(ctx, make_case(ctx, args.seed, index), work_root)
            with lock:
                sink.write(json.dumps(record) + "\n")
                sink.flush()
                counts[record["outcome"]] += 1
                done[0] += 1
                if done[0] % 200 == 0:
                    print("%d cases: %s" % (done[0], dict(counts)), flush=True)
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(one, range(args.first, args.first + args.cases)))
    shutil.rmtree(work_root, ignore_errors=True)
    print("done: %s" % dict(counts))


# --- minimisation -----------------------------------------------------------

GDB_SKIP = ("raise", "abort", "__GI_", "__pthread_kill", "pthread_kill", "__assert", "??", "_start",
            "__libc_start", "main", "killpg", "__restore_rt", "<signal handler called>", "sigaction",
            "__kernel_", "__futex", "__lll", "_dl_")


def crash_site(ctx, directory, main, display):
    """Top frames of the crash as gdb sees it (follows the loader's child process too)."""
    env_display = ["env", "DISPLAY=" + display] if display else ["env", "-u", "DISPLAY"]
    cmd = env_display + ["gdb", "-nx", "-batch", "-ex", "set follow-fork-mode parent", "-ex",
                         "set detach-on-fork on", "-ex", "run", "-ex", "bt 25", "--args", ctx.driver, main] + DRIVER_ARGS
    try:
        out = subprocess.run(cmd, cwd=directory, capture_output=True, timeout=120,
                             preexec_fn=limit_memory(ctx.memory + (2 << 30)), start_new_session=True).stdout
    except subprocess.TimeoutExpired:
        return []
    frames = []
    for line in out.decode(errors="replace").splitlines():
        if not line.startswith("#"):
            continue
        parts = line.split(" in ", 1)
        func = (parts[1] if len(parts) > 1 else line.split(None, 1)[1]).split(" (")[0].strip()
        if any(func.startswith(s) for s in GDB_SKIP):
            continue
        frames.append(func[:120])
    return frames[:4]


HANG_SKIP = GDB_SKIP + ("malloc", "free", "_int_", "operator new", "operator delete", "memcpy", "memmove",
                        "__memset", "__memmove", "__memcpy", "cfree", "std::", "__GI___libc", "read", "__libc_read",
                        "clock_nanosleep", "nanosleep", "poll", "wait", "_IO_", "fread", "__fread", "__pthread", "___pthread")


def hang_site(ctx, directory, main, display, after=6.0):
    """Where a hanging run spends its time: gdb attached after `after` seconds, top frames of the main thread."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    proc = subprocess.Popen([ctx.driver, main] + DRIVER_ARGS, cwd=directory, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=limit_memory(ctx.memory), start_new_session=True)
    try:
        proc.wait(timeout=after)
        return ["(ended)"]
    except subprocess.TimeoutExpired:
        pass
    try:
        out = subprocess.run(["gdb", "-nx", "-batch", "-p", str(proc.pid), "-ex", "bt 40"], capture_output=True,
                             timeout=60).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        out = ""
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    frames = []
    for line in out.splitlines():
        if not line.startswith("#"):
            continue
        parts = line.split(" in ", 1)
        func = (parts[1] if len(parts) > 1 else line.split(None, 1)[1]).split(" (")[0].strip()
        if any(func.startswith(s) for s in HANG_SKIP):
            continue
        frames.append(func[:120])
    return frames[:4]


def signature(ctx, directory, main, display, timeout):
    rc, timed_out, seconds, out, err = run_driver(ctx, directory, main, display, timeout=timeout)
    outcome = classify(rc, timed_out, seconds, out, err, os.listdir(directory))
    sig = signal_name(rc) if rc < 0 else None
    return outcome, sig


def split_units(blob, level):
    if level == "lines":
        parts = blob.split(b"\n")
        return [u + b"\n" for u in parts[:-1]] + [parts[-1]]
    if level == "tokens":
        return [m.group() for m in re.finditer(rb"\s*\S+|\s+", blob, re.S)]
    return [bytes([c]) for c in blob]


def ddmin(data, test, budget):
    """Delta debugging by lines, then tokens, then bytes (small inputs): the smallest input found that still
    fails, within `budget` test runs."""
    for level in ("lines", "tokens", "bytes"):
        units = split_units(data, level)
        if level == "bytes" and len(units) > 400:
            break
        n = 2
        while len(units) >= 2 and budget[0] > 0:
            size = max(1, len(units) // n)
            reduced = False
            for start in range(0, len(units), size):
                if budget[0] <= 0:
                    break
                candidate = units[:start] + units[start + size:]
                budget[0] -= 1
                if test(b"".join(candidate)):
                    units, n, reduced = candidate, max(n - 1, 2), True
                    break
            if not reduced:
                if size == 1:
                    break
                n = min(len(units), n * 2)
        data = b"".join(units)
    return data


def group_key(meta):
    # A hang is caught anywhere in its loop: its top frame alone names the loop.
    depth = 1 if meta["outcome"] in ("hang", "slow") else 2
    return (meta["outcome"], meta["signal"], " < ".join(meta["site"][:depth]))


def minimise_group(ctx, args, key, names, fail_root, min_root):
    name = min(names, key=lambda n: sum(os.path.getsize(os.path.join(fail_root, n, f))
                                        for f in os.listdir(os.path.join(fail_root, n))))
    source = os.path.join(fail_root, name)
    target = os.path.join(min_root, "%s-%s" % (key[0], name))
    with open(os.path.join(source, "meta.json")) as f:
        meta = json.load(f)
    if os.path.exists(os.path.join(target, "meta.json")):
        with open(os.path.join(target, "meta.json")) as f:
            done = json.load(f)
        if "minimised_bytes" in done:
            done.update(group_size=len(names), group_members=names[:50])
            with open(os.path.join(target, "meta.json"), "w") as f:
                json.dump(done, f, indent=1)
            return {"key": list(key), "cases": len(names), "reproducer": target, "note": done["note"]}
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    main = meta["main"]
    timeout = 8 if key[0] in ("hang", "slow") else ctx.timeout
    budget = [args.budget if key[0] not in ("hang", "slow") else args.budget // 5]

    def still_fails(blob, file_name):
        work = tempfile.mkdtemp(prefix="loadfuzz-min-")
        try:
            for other in os.listdir(target):
                if other != "meta.json":
                    shutil.copy(os.path.join(target, other), work)
            with open(os.path.join(work, file_name), "wb") as f:
                f.write(blob)
            outcome, sig = signature(ctx, work, main, meta["display"], timeout)
            if key[0] in ("hang", "slow"):
                return outcome in ("hang", "slow")
            return outcome == key[0] and sig == key[1]
        finally:
            shutil.rmtree(work, ignore_errors=True)
    # Reduce the file that carries the mutation: the included scene or image when there is one.
    carriers = [n for n in os.listdir(target) if n.startswith("inc_m") or n.startswith("m.")] + [main]
    for carrier in carriers:
        path = os.path.join(target, carrier)
        reduced = ddmin(read(path), lambda blob: still_fails(blob, carrier), budget)
        with open(path, "wb") as f:
            f.write(reduced)
    # Drop the corpus files the case does not need.
    for other in sorted(os.listdir(target)):
        if other in ("meta.json", main) or other in carriers:
            continue
        keep = read(os.path.join(target, other))
        os.remove(os.path.join(target, other))
        if not still_fails(read(os.path.join(target, main)), main):
            with open(os.path.join(target, other), "wb") as f:
                f.write(keep)
    if meta["outcome"] in ("crash", "oom-crash"):
        meta["site_minimised"] = crash_site(ctx, target, main, meta["display"])
    meta.update(group_size=len(names), group_members=names[:50],
                minimised_bytes=os.path.getsize(os.path.join(target, main)))
    with open(os.path.join(target, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    return {"key": list(key), "cases": len(names), "reproducer": target, "note": meta["note"]}


def command_minimise(args):
    ctx = Context(args)
    fail_root = os.path.join(ctx.out, "fail")
    min_root = os.path.join(ctx.out, "min")
    os.makedirs(min_root, exist_ok=True)
    cases = sorted(os.listdir(fail_root)) if os.path.isdir(fail_root) else []

    def with_site(name):
        meta_path = os.path.join(fail_root, name, "meta.json")
        with open(meta_path) as f:
            meta = json.load(f)
        if "site" not in meta:
            directory = os.path.join(fail_root, name)
            if meta["outcome"] in ("crash", "oom-crash"):
                meta["site"] = crash_site(ctx, directory, meta["main"], meta["display"])
            elif meta["outcome"] in ("hang", "slow"):
                meta["site"] = hang_site(ctx, directory, meta["main"], meta["display"])
            else:
                meta["site"] = [meta["family"]]
            with open(meta_path, "w") as f:
                json.dump(meta, f, indent=1)
        return name, meta
    groups = {}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, meta in pool.map(with_site, cases):
            groups.setdefault(group_key(meta), []).append(name)
    ordered = sorted(groups.items(), key=lambda kv: -len(kv[1]))
    if args.only:
        ordered = [kv for kv in ordered if any(word in " ".join(str(k) for k in kv[0]) for word in args.only)]
    if args.limit:
        ordered = ordered[:args.limit]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        summary = list(pool.map(lambda kv: minimise_group(ctx, args, kv[0], kv[1], fail_root, min_root), ordered))
    for entry in summary:
        print(json.dumps(entry))
    with open(os.path.join(ctx.out, "groups.json"), "w") as f:
        json.dump(summary, f, indent=1)


def command_report(args):
    ctx = Context(args)
    by_family = collections.defaultdict(collections.Counter)
    total = collections.Counter()
    records = {}
    for name in sorted(os.listdir(ctx.out)):
        if not name.startswith("results-"):
            continue
        with open(os.path.join(ctx.out, name)) as f:
            for line in f:
                r = json.loads(line)
                records[(r["seed"], r["index"])] = r  # a resumed run may repeat a case
    for r in records.values():
        by_family[r["family"]][r["outcome"]] += 1
        total[r["outcome"]] += 1
    outcomes = sorted(total)
    print("family".ljust(12) + "".join(o.rjust(18) for o in outcomes) + "total".rjust(8))
    for family, counts in sorted(by_family.items()):
        print(family.ljust(12) + "".join(str(counts[o]).rjust(18) for o in outcomes) +
              str(sum(counts.values())).rjust(8))
    print("all".ljust(12) + "".join(str(total[o]).rjust(18) for o in outcomes) + str(sum(total.values())).rjust(8))
    times = sorted(r["seconds"] for r in records.values())
    if times:
        p99 = times[min(len(times) - 1, int(0.99 * len(times)))]
        print("wall time: max %.2f s, 99th percentile %.2f s, median %.2f s, over 10 s: %d" %
              (times[-1], p99, times[len(times) // 2], sum(t > 10 for t in times)))
        print("slowest cases:")
        for r in sorted(records.values(), key=lambda r: -r["seconds"])[:10]:
            print("  %6.2f s  %d-%06d  %-11s %-16s %s" % (r["seconds"], r["seed"], r["index"], r["family"],
                                                      r["outcome"], r["note"][:70]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "minimise", "report"])
    parser.add_argument("--out", required=True, help="folder of the seeds, results, failing and minimised cases")
    parser.add_argument("--build", help="build folder (default: build/ of this checkout)")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--first", type=int, default=0, help="index of the first case (to resume or split)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds before a case counts as a hang")
    parser.add_argument("--memory-gb", type=int, default=6, help="address-space limit of each run")
    parser.add_argument("--display", default=os.environ.get("DISPLAY"),
                        help="X display for the cases drawn with one (60%%); the rest run without")
    parser.add_argument("--mix", choices=["default", "wide"], default="default",
                        help="run: the families' weights (wide adds images of every kind and nested compressed "
                             "includes)")
    parser.add_argument("--limit", type=int, default=0, help="minimise: at most this many groups")
    parser.add_argument("--only", nargs="*", help="minimise: only groups whose outcome or site has one of these")
    parser.add_argument("--budget", type=int, default=90, help="minimise: test runs per group")
    args = parser.parse_args()
    {"run": command_run, "minimise": command_minimise, "report": command_report}[args.command](args)


if __name__ == "__main__":
    main()
