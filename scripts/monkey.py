#!/usr/bin/env python3
"""Random keys, clicks and dialog answers against the program on a virtual
display, to find what no planned test thought of. Every dialog that opens is
answered (a picture typed into the open dialog, a file name into the save
dialog, a number into the percentage window, or Escape); the rest of the time
the main window gets the program's shortcut keys and clicks with Shift and
Ctrl. Fails when the program dies or a sanitizer reports.

Choosing "&Esci" in the File menu (a Return or a click while it is open with
that entry highlighted) is a person's quit, not a death: it is told apart by
looking at the open menu before each Return and click, and the program is
started again for the rest of the time. Any other end fails, an orderly one
(status 0) included.

    monkey.py PROGRAM [SECONDS [SEED]]

Works in a temporary folder of its own; prints what it did.
"""
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1])
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300
seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
rng = random.Random(seed)
work = tempfile.mkdtemp(prefix="glyphsmith-monkey-")
os.makedirs(os.path.join(work, "out"))


def run(*args):
    subprocess.run(list(args), check=True, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Pictures of several kinds and sizes, and a name that does not exist.
run("convert", "-size", "900x700", "gradient:red-blue", "-fill", "yellow", "-draw", "circle 300,300 350,380",
    "pic1.png")
run("convert", "pic1.png", "-rotate", "90", "pic2.jpg")
run("convert", "-size", "1300x200", "gradient:green-white", "pic3.bmp")
run("convert", "-size", "120x90", "gradient:", "pic4.gif")
run("convert", "-size", "10x10", "xc:orange", "pic5.bmp")
pictures = ["pic1.png", "pic2.jpg", "pic3.bmp", "pic4.gif", "pic5.bmp", "missing.bmp"]

# Xvfb picks a free display and tells us its number.
read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1100x24", "-nolisten", "tcp"],
                        pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
os.close(write_fd)
# The number and its newline come in separate writes: closing the pipe after
# the first would make the second fail, and the server with it.
said = b""
while not said.endswith(b"\n"):
    part = os.read(read_fd, 16)
    if not part:
        break
    said += part
display = ":" + said.decode().strip()
os.close(read_fd)
env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=work)
env.pop("QT_QPA_PLATFORM", None)
env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1:log_path=" + os.path.join(work, "sanitizer")
env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:log_path=" + os.path.join(work, "sanitizer")


def xd(*args):
    r = subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True, timeout=60)
    return r.stdout.strip()


def visible_windows():
    return [w for w in xd("search", "--onlyvisible", "--name", ".").split() if w]


# A picture on the clipboard for the paste command; xclip serves it until ended.
clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", os.path.join(work, "pic1.png")],
                        env=env)
shutil.copy(program, os.path.join(work, "glyphsmith"))
starts = 0


def start_program():
    """Starts the program; returns it, its log and its main window, or exits when the window does not appear."""
    global starts
    starts += 1
    log = os.path.join(work, "program.log" if starts == 1 else f"program-{starts}.log")
    app = subprocess.Popen([os.path.join(work, "glyphsmith")], cwd=work, env=env, stdout=open(log, "w"),
                           stderr=subprocess.STDOUT)
    main = None
    deadline = time.time() + 60
    while main is None and time.time() < deadline and app.poll() is None:
        time.sleep(0.5)
        for w in visible_windows():
            if "Glyphsmith" in xd("getwindowname", w):
                main = w
    if main is None:
        print("the main window did not appear; see", work)
        app.kill()
        clip.terminate()
        xvfb.terminate()
        xvfb.wait(30)
        sys.exit(1)
    return app, log, main


def geometry_of(window):
    g = xd("getwindowgeometry", window)
    x, y = (int(v) for v in g.split("Position: ")[1].split(" ")[0].split(","))
    w, h = (int(v) for v in g.split("Geometry: ")[1].split()[0].split("x"))
    return x, y, w, h


def pixels(window):
    """The window's pixels as (width, height, rows of RGB bytes), or None."""
    r = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=env, capture_output=True, timeout=60)
    data = r.stdout
    if r.returncode != 0 or not data.startswith(b"P6"):
        return None
    fields, at = [], 2
    while len(fields) < 3:  # width, height, largest value; then one blank
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    at += 1
    w, h = fields[0], fields[1]
    return w, h, [data[at + 3 * w * y:at + 3 * w * (y + 1)] for y in range(h)]


def esci_highlighted(pointer=None):
    """True when the File menu is open with its last entry, "&Esci", highlighted
    (and, for a click, under the pointer): a Return or the click then quits the
    program as a person would."""
    left = geometry_of(main)[0]
    named = visible_windows()  # the main window and dialogs; menus are not among them
    for window in xd("search", "--onlyvisible", "--class", "glyphsmith").split():
        if window in named:
            continue
        x, y, w, h = geometry_of(window)
        if abs(x - left) > 30:
            continue  # the File menu opens under the first entry of the menu bar
        if pointer and not (x <= pointer[0] < x + w and y + h - 26 <= pointer[1] < y + h):
            return False
        picture = pixels(window)
        if picture is None:
            continue
        w, h, rows = picture
        # Down the right margin, where no text is: the menu's own colour is the
        # commonest; the last entry's rows are highlighted when they differ.
        column = [rows[y][3 * (w - 6):3 * (w - 5)] for y in range(2, h - 2)]
        background = max(set(column), key=column.count)
        return rows[h - 8][3 * (w - 6):3 * (w - 5)] != background
    return False


app, log, main = start_program()
left, top, width, height = geometry_of(main)
print(f"seed {seed}, display {display}, main window {width}x{height}, folder {work}", flush=True)

keys = ["F2", "F4", "F5", "F8", "ctrl+z", "ctrl+c", "ctrl+v", "ctrl+r", "ctrl+F9", "Home", "plus", "minus",
        "Escape", "Return", "a", "x", "Up", "Down", "Left", "Right", "Page_Down", "Tab"]
numbers = ["50", "200", "7", "0", "-3", "abc", "12,5", "12.5", "99999", "100", ""]
counts = {}
saved = 0
quits = 0
actions_then = 0


def quit_by_person():
    """After "&Esci" was chosen: True when the program then ended as a quit
    does (status 0, no sanitizer report)."""
    try:
        app.wait(30)
    except subprocess.TimeoutExpired:
        print(f"{time.time() - start:.0f} s: \"&Esci\" was chosen, and the program goes on", flush=True)
        return False
    return app.returncode == 0 and not glob.glob(os.path.join(work, "sanitizer*"))


start = time.time()
while time.time() - start < seconds and app.poll() is None:
    chose_esci = False
    dialogs = [w for w in visible_windows() if w != main]
    if dialogs:
        dialog = dialogs[-1]
        name = xd("getwindowname", dialog)
        xd("windowfocus", "--sync", dialog)
        choice = rng.random()
        if name == "Carica Immagine" and choice < 0.7:
            xd("type", "--delay", "5", os.path.join(work, rng.choice(pictures)))
            xd("key", "Return")
        elif name == "Salva con nome" and choice < 0.6:
            saved += 1
            extension = rng.choice(["png", "jpg", "bmp", "gif", "tif", ""])
            xd("type", "--delay", "5", os.path.join(work, "out", f"s{saved}.{extension}"))
            xd("key", "Return")
        elif name == "Errore" and choice < 0.4:
            xd("type", "--delay", "5", rng.choice(numbers))
            xd("key", "Return")
        else:
            xd("key", rng.choice(["Return", "Escape"]))
        counts["dialog " + name] = counts.get("dialog " + name, 0) + 1
        time.sleep(0.3)
        continue
    xd("windowfocus", "--sync", main)
    r = rng.random()
    if r < 0.35:
        key = rng.choice(keys)
        chose_esci = key == "Return" and esci_highlighted()
        xd("key", key)
        counts[key] = counts.get(key, 0) + 1
    elif r < 0.45:
        # The File menu by its access letter: open, save as, save all.
        xd("key", "alt+f")
        time.sleep(0.2)
        xd("key", rng.choice(["a", "n", "t", "Escape"]))
        counts["File menu"] = counts.get("File menu", 0) + 1
    else:
        xd("mousemove", "--sync", left + rng.randrange(width), top + rng.randrange(height))
        for _ in range(rng.randrange(4)):
            xd("mousemove_relative", "--sync", "--", rng.randrange(-40, 40), rng.randrange(-40, 40))
        modifier = rng.choice(["", "", "shift", "ctrl"])
        button = rng.choice([1, 1, 1, 2, 3])
        # Under the pointer, an entry of an open menu is the highlighted one.
        if button == 1:
            location = dict(v.split("=") for v in xd("getmouselocation", "--shell").split())
            chose_esci = esci_highlighted((int(location["X"]), int(location["Y"])))
        if modifier:
            xd("keydown", modifier)
        xd("click", button)
        if modifier:
            xd("keyup", modifier)
        counts["click"] = counts.get("click", 0) + 1
    if chose_esci and quit_by_person():
        # A person's quit: start again and go on.
        quits += 1
        done = sum(counts.values())
        print(f"{time.time() - start:.0f} s: quit through \"&Esci\" after {done - actions_then} actions;"
              " started again", flush=True)
        actions_then = done
        app, log, main = start_program()
        left, top, width, height = geometry_of(main)
    time.sleep(0.05)

ended = app.poll()
reports = glob.glob(os.path.join(work, "sanitizer*"))
print(", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
print(f"{sum(counts.values())} actions in {time.time() - start:.0f} s, {len(os.listdir(os.path.join(work, 'out')))} files saved,"
      f" {quits} quits through \"&Esci\"")
if ended is None:
    app.terminate()
    try:
        app.wait(20)
    except subprocess.TimeoutExpired:
        app.kill()
clip.terminate()
xvfb.terminate()
# A server still on its way out would remove the socket of the next run's.
xvfb.wait(30)
if ended is not None or reports:
    how = "is alive"
    if ended is not None:
        how = f"ended with {ended}" + ("" if ended != 0 else " without \"&Esci\" being chosen")
    print(f"FAILED: the program {how}; sanitizer reports: {reports}; program log: {log}")
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("ok: the program was alive to the end, or quit only through \"&Esci\"; no sanitizer report")
