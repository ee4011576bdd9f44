#!/usr/bin/python3
"""The host's end of the drive test machine's request channel (scripts/drive_vm.sh).

The guest writes one request a line on its virtio-serial port "host" (tests/vm/vm-host):

    device_add {json}      QMP device_add with these arguments
    device_del <id>        QMP device_del, answered once QEMU has removed the device
    eject <id>             QMP eject: opens the tray and takes the medium out
    change <id> <file>     QMP blockdev-change-medium: the image (a host path) goes in, tray closed
    query-tray <id>        QMP query-block: "ok tray=open|closed locked=yes|no medium=yes|no"

and gets one line back: "ok ..." or "error <why>". Every request and answer is logged on
stderr. Ends when QEMU closes the channel.

Usage: host_channel.py <qmp socket> <channel socket>
"""

import json
import select
import socket
import sys
import time

LINE_LIMIT = 4096  # a request longer than this is refused, not read on and on
CONNECT_SECONDS = 20  # QEMU makes its sockets at start
COMMAND_SECONDS = 30  # QEMU answers a command at once; this only bounds a hung one
UNPLUG_SECONDS = 30  # a device_del the guest does not let go of in this time fails


def log(text):
    print("channel: " + text, file=sys.stderr, flush=True)


def connect(path):
    deadline = time.monotonic() + CONNECT_SECONDS
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


class Qmp:
    def __init__(self, path):
        self.sock = connect(path)
        self.buffer = b""
        self.events = []
        self.read(CONNECT_SECONDS)  # the greeting
        self.command("qmp_capabilities")

    def read(self, seconds):
        """The next message, or None when none came in this time."""
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.sock], [], [], remaining)[0]:
                return None
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("QMP closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, arguments=None):
        """The command's "return", or raises RuntimeError with QEMU's description."""
        message = {"execute": name}
        if arguments is not None:
            message["arguments"] = arguments
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self.read(COMMAND_SECONDS)
            if reply is None:
                raise RuntimeError("QEMU did not answer " + name)
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise RuntimeError(reply["error"].get("desc", "QMP error"))
            elif "return" in reply:
                return reply["return"]

    def wait_event(self, name, device, seconds):
        deadline = time.monotonic() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event.get("event") == name and event.get("data", {}).get("device") == device:
                    del self.events[i]
                    return True
            reply = self.read(max(0, deadline - time.monotonic()))
            if reply is None:
                return False
            if "event" in reply:
                self.events.append(reply)


def block_of(qmp, device):
    for block in qmp.command("query-block"):
        qdev = block.get("qdev", "")
        if qdev == device or qdev.endswith("/" + device):
            return block
    raise RuntimeError("no block device " + device)


def answer(qmp, request):
    word, _, rest = request.partition(" ")
    rest = rest.strip()
    if word == "device_add":
        arguments = json.loads(rest)
        if not isinstance(arguments, dict):
            raise RuntimeError("device_add takes a JSON object")
        qmp.command("device_add", arguments)
        return "ok"
    if word == "device_del":
        qmp.command("device_del", {"id": rest})
        if not qmp.wait_event("DEVICE_DELETED", rest, UNPLUG_SECONDS):
            raise RuntimeError("QEMU did not remove " + rest)
        return "ok"
    if word == "eject":
        qmp.command("eject", {"id": rest})
        return "ok"
    if word == "change":
        device, _, image = rest.partition(" ")
        qmp.command("blockdev-change-medium",
                    {"id": device, "filename": image.strip(), "format": "raw",
                     "read-only-mode": "read-only"})
        return "ok"
    if word == "query-tray":
        block = block_of(qmp, rest)
        yes = {True: "yes", False: "no"}
        return "ok tray=%s locked=%s medium=%s" % (
            "open" if block.get("tray_open") else "closed", yes[bool(block.get("locked"))],
            yes["inserted" in block])
    raise RuntimeError("unknown request " + word)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    qmp = Qmp(sys.argv[1])
    channel = connect(sys.argv[2])
    lines = channel.makefile("rwb")
    while True:
        raw = lines.readline(LINE_LIMIT + 1)
        if not raw:
            return 0
        if len(raw) > LINE_LIMIT and not raw.endswith(b"\n"):
            while raw and not raw.endswith(b"\n"):  # the rest of the line goes unanswered
                raw = lines.readline(LINE_LIMIT)
            reply = "error request longer than %d bytes" % LINE_LIMIT
        else:
            request = raw.decode("utf-8", "replace").strip()
            if not request:
                continue
            try:
                reply = answer(qmp, request)
            except EOFError:
                return 0
            except (RuntimeError, ValueError) as error:
                reply = "error " + " ".join(str(error).split())
            log(request + " -> " + reply)
        lines.write(reply.encode() + b"\n")
        lines.flush()


if __name__ == "__main__":
    sys.exit(main())
