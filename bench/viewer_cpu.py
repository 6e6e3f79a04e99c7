#!/usr/bin/env python3
"""CPU of the viewer with the webcam output off and on, measured side by side.

Runs the real deskview on the virtual camera on a private Xvfb, switches it to the
full-screen mode (1024 x 768 pictures at the camera's rate, about 23 per second at
high speed) with Alt+Enter, and reads the process's user + system time over a
window. Rounds alternate between the cases so that a machine's drift hits all of
them alike. Case "pipewire" publishes to a private PipeWire daemon with a GStreamer
consumer linked to the node; case "pipewire-idle" publishes with nobody reading.

    python3 bench/viewer_cpu.py --deskview build/viewer/deskview [--rounds 3] [--seconds 10]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CLOCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def node_id(env, name):
    dump = subprocess.run(["pw-dump"], env=env, capture_output=True, text=True, timeout=10)
    try:
        objects = json.loads(dump.stdout or "[]")
    except json.JSONDecodeError:
        return None
    for o in objects:
        props = (o.get("info") or {}).get("props") or {}
        if o.get("type") == "PipeWire:Interface:Node" and props.get("media.class") == "Video/Source" \
                and name in props.get("node.name", ""):
            return o["id"]
    return None


def measure(args, case, base_env, display):
    home = tempfile.mkdtemp(prefix="vzcpu-")
    env = dict(base_env, DISPLAY=display, XDG_CONFIG_HOME=home, VZ30_DRIVER="virtual")
    env.pop("QT_QPA_PLATFORM", None)
    route = {"off": 0, "pipewire": 2, "pipewire-idle": 2}[case]
    with open(os.path.join(home, "NVX_VZ30.conf"), "w") as f:
        f.write(f"[General]\nWebcamRoute={route}\nWebcamWidth=1024\nWebcamHeight=768\n")
    viewer = subprocess.Popen([args.deskview], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    consumer = None
    try:
        time.sleep(3)
        subprocess.run(["xdotool", "search", "--sync", "--name", "View Panel", "windowactivate",
                        "--sync", "key", "alt+Return"], env=env, check=False, timeout=20)
        time.sleep(2)
        width = subprocess.run(["xdotool", "search", "--name", "View Panel", "getwindowgeometry"],
                               env=env, capture_output=True, text=True).stdout
        if "1280x1024" not in width:
            raise SystemExit(f"the viewer did not go full screen: {width}")
        if case == "pipewire":
            if not wait_for(lambda: node_id(env, "deskview") is not None, 10):
                raise SystemExit("no deskview node in the PipeWire graph")
            consumer = subprocess.Popen(
                ["gst-launch-1.0", "-q", "pipewiresrc", "target-object=deskview-camera", "!",
                 "fakesink", "sync=false"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # No session manager here: link the reader to the node as one would.
            wait_for(lambda: subprocess.run(
                ["pw-link", "deskview-camera:out_0", "gst-launch-1.0:in_0"], env=env,
                capture_output=True).returncode == 0, 10)
            time.sleep(2)
        start_cpu, start = cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(args.seconds)
        used = cpu_seconds(viewer.pid) - start_cpu
        return 100.0 * used / (time.monotonic() - start)
    finally:
        if consumer:
            consumer.send_signal(signal.SIGINT)
            try:
                consumer.wait(5)
            except subprocess.TimeoutExpired:
                consumer.kill()
        viewer.terminate()
        try:
            viewer.wait(10)
        except subprocess.TimeoutExpired:
            viewer.kill()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deskview", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()

    runtime = tempfile.mkdtemp(prefix="vzcpu-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    display = ":87"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    wm = subprocess.Popen(["openbox"], env=dict(env, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemon = subprocess.Popen(["pipewire"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(1)
    results = {"off": [], "pipewire-idle": [], "pipewire": []}
    try:
        for _ in range(args.rounds):
            for case in results:
                results[case].append(measure(args, case, env, display))
                print(f"{case:14s} {results[case][-1]:6.1f} % of one core", flush=True)
    finally:
        for p in (daemon, wm, xvfb):
            p.terminate()
        shutil.rmtree(runtime, ignore_errors=True)
    off = sum(results["off"]) / len(results["off"])
    for case, values in results.items():
        mean = sum(values) / len(values)
        print(f"{case:14s} mean {mean:6.1f} %   x{mean / off:5.2f} of off")


if __name__ == "__main__":
    sys.exit(main())
