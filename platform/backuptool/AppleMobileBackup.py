#!/usr/bin/python3
"""Stand-in for Apple's command-line backup tool, serving the simulated devices of the device
library stand-in (platform/mobiledevice/README.md describes the device folder and the
"backuptool.plist" settings read here).

    AppleMobileBackup -u UDID --backup --target UDID --root ROOT
    AppleMobileBackup -u UDID --restore --target UDID --root ROOT --source UDID

Any other command line fails with "error". Every command line is appended, as one JSON list per
line, to ".backuptool-calls.log" in the folder of simulated devices (HC_SIMULATED_DEVICES).

Backup writes ROOT/UDID from the device's "backup" folder (one folder per domain) with the
backup generator's module, encrypted with the device's backup password when its lockdown value
"WillEncrypt" is set. Status.plist is removed first and written last, so a run that dies leaves a
backup that no one takes for finished. Restore copies ROOT/UDID into the device's
"restored/backup" and unpacks it, decrypted, into "restored/tree/<domain>/<path>".

Progress lines never name device files. Failure: a line with "error" and a non-zero exit.
"""

import json
import os
import plistlib
import shutil
import signal
import struct
import sys
import time

HERE = os.path.dirname(os.path.realpath(__file__))
for candidate in (HERE, os.path.join(HERE, "..", "..", "tools", "backupgen")):
    if os.path.exists(os.path.join(candidate, "backupgen.py")):
        sys.path.insert(0, candidate)
        break

import backupgen  # noqa: E402


class ToolError(Exception):
    pass


def fail(text, code=1):
    sys.stdout.write("error: %s\n" % text)
    sys.stdout.flush()
    sys.exit(code)


def devices_root():
    root = os.environ.get("HC_SIMULATED_DEVICES", "")
    if not root or not os.path.isdir(root):
        raise ToolError("no simulated devices")
    return root


def record_call(argv):
    root = os.environ.get("HC_SIMULATED_DEVICES", "")
    if root and os.path.isdir(root):
        with open(os.path.join(root, ".backuptool-calls.log"), "a", encoding="utf-8") as f:
            f.write(json.dumps(argv) + "\n")


def parse(argv):
    if len(argv) == 7 and argv[0] == "-u" and argv[2:4] == ["--backup", "--target"] and argv[5] == "--root" \
            and argv[4] == argv[1]:
        return "backup", argv[1], argv[6]
    if len(argv) == 9 and argv[0] == "-u" and argv[2:4] == ["--restore", "--target"] and argv[5] == "--root" \
            and argv[7] == "--source" and argv[4] == argv[1] and argv[8] == argv[1]:
        return "restore", argv[1], argv[6]
    raise ToolError("unknown command line")


def load_plist(path, default=None):
    try:
        with open(path, "rb") as f:
            value = plistlib.load(f)
        return value if isinstance(value, dict) else default
    except (OSError, ValueError, plistlib.InvalidFileException):
        return default


def find_device(udid):
    root = devices_root()
    for name in sorted(os.listdir(root)):
        if name.startswith("."):
            continue
        folder = os.path.join(root, name)
        ident = load_plist(os.path.join(folder, "lockdown", "default.plist"), {})
        if ident.get("UniqueDeviceID") == udid:
            return folder, ident
    raise ToolError("device not found")


def progress(percent):
    sys.stdout.write("progress: %d%%\n" % percent)
    sys.stdout.flush()


def apply_delay(settings):
    delay = float(settings.get("Delay", 0) or 0)
    steps = max(1, int(delay / 0.05))
    for i in range(steps):
        if delay > 0:
            time.sleep(delay / steps)
        progress(i * 100 // steps)


def apply_fault(settings, op):
    """Injected failures, after the delay and before any work."""
    fault = settings.get("Fault", "")
    fault_op = settings.get("FaultOp", "")
    if not fault or (fault_op and fault_op != op):
        return
    if fault == "error":
        fail("injected failure", 1)
    if fault == "silent":
        sys.exit(3)
    if fault == "signal":
        sys.stdout.flush()
        os.kill(os.getpid(), signal.SIGKILL)
    if fault == "findmyiphone":
        fail("Find My iPhone must be disabled", 1)
    if fault == "diskspace":
        fail("Insufficient free disk space on device to restore (1 of 3221225472)", 1)
    raise ToolError("unknown fault setting")


def backup(folder, ident, udid, root, settings):
    target = os.path.join(root, udid)
    os.makedirs(target, exist_ok=True)
    status = os.path.join(target, "Status.plist")
    if os.path.lexists(status):
        os.remove(status)
    apply_delay(settings)
    apply_fault(settings, "backup")
    flags = load_plist(os.path.join(folder, "lockdown", "com.apple.mobile.backup.plist"), {})
    password = None
    if flags.get("WillEncrypt") is True:
        password = settings.get("Password")
        if not isinstance(password, str) or not password:
            raise ToolError("the device encrypts backups but has no backup password")
    device = {k: ident.get(k, "") for k in ("UniqueDeviceID", "DeviceName", "ProductType", "ProductVersion",
                                             "SerialNumber")}
    source = os.path.join(folder, "backup")
    import datetime
    records = backupgen.generate_backup(source if os.path.isdir(source) else None, target, password=password,
                                        iterations=int(settings.get("Iterations", 10000)), device=device,
                                        date=datetime.datetime.utcnow().replace(microsecond=0),
                                        seed=int(time.time()))
    # Stored files of an earlier run that the new list no longer names go, so a reused folder
    # ends consistent; files that are not stored files stay.
    kept = {r["fileId"] for r in records if r["stored"]}
    for name in os.listdir(target):
        if len(name) == 40 and all(c in "0123456789abcdef" for c in name) and name not in kept:
            os.remove(os.path.join(target, name))
    # Status.plist goes last: generate_backup wrote one, write it again after the clean-up.
    os.remove(status)
    with open(status + ".tmp", "wb") as f:
        plistlib.dump({"IsFullBackup": True, "SnapshotState": "finished", "Version": "2.4"}, f)
    os.rename(status + ".tmp", status)
    progress(100)


def parse_keybag(blob):
    pos, classes, current, top = 0, {}, None, {}
    while pos + 8 <= len(blob):
        tag = blob[pos:pos + 4].decode("ascii", "replace")
        (n,) = struct.unpack(">I", blob[pos + 4:pos + 8])
        value = blob[pos + 8:pos + 8 + n]
        if len(value) != n:
            raise ToolError("bad keybag")
        pos += 8 + n
        if tag == "UUID" and "SALT" in top or tag == "UUID" and current is not None:
            current = {}
        if tag == "CLAS":
            current = current if current is not None else {}
            classes[struct.unpack(">I", value)[0]] = current
        if current is not None:
            current[tag] = value
        else:
            top[tag] = value
    return top, classes


def class_keys(manifest, password):
    from cryptography.hazmat.primitives.keywrap import aes_key_unwrap
    blob = manifest.get("BackupKeyBag")
    if not isinstance(blob, bytes):
        raise ToolError("encrypted backup without keybag")
    top, classes = parse_keybag(blob)
    (iterations,) = struct.unpack(">I", top["ITER"])
    pkey = backupgen.password_key(password, top["SALT"], iterations)
    keys = {}
    for number, item in classes.items():
        (wrap,) = struct.unpack(">I", item.get("WRAP", b"\0\0\0\0"))
        if wrap & 2 and "WPKY" in item:
            try:
                keys[number] = aes_key_unwrap(pkey, item["WPKY"])
            except Exception:
                raise ToolError("wrong backup password")
    return keys


def decrypt(stored, file_key):
    from cryptography.hazmat.primitives import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    dec = Cipher(algorithms.AES(file_key), modes.CBC(b"\0" * 16)).decryptor()
    unpad = padding.PKCS7(128).unpadder()
    return unpad.update(dec.update(stored) + dec.finalize()) + unpad.finalize()


def safe_join(base, *parts):
    for part in parts:
        for piece in part.split("/"):
            if piece in ("", ".", "..") or "\0" in piece:
                raise ToolError("unsafe name in Manifest.mbdb")
    path = os.path.join(base, *parts)
    if not os.path.realpath(os.path.dirname(path)).startswith(os.path.realpath(base)):
        raise ToolError("unsafe name in Manifest.mbdb")
    return path


def restore(folder, udid, root, settings):
    from cryptography.hazmat.primitives.keywrap import aes_key_unwrap
    source = os.path.join(root, udid)
    apply_delay(settings)
    apply_fault(settings, "restore")
    try:
        records = backupgen.read_mbdb(os.path.join(source, "Manifest.mbdb"))
    except (OSError, ValueError):
        raise ToolError("bad Manifest.mbdb")
    manifest = load_plist(os.path.join(source, "Manifest.plist"))
    if manifest is None:
        raise ToolError("bad Manifest.plist")
    keys = None
    if manifest.get("IsEncrypted") is True:
        keys = class_keys(manifest, settings.get("Password") or "")
    restored = os.path.join(folder, "restored")
    staging = os.path.join(restored, ".staging")
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    try:
        shutil.copytree(source, os.path.join(staging, "backup"), symlinks=True)
        tree = os.path.join(staging, "tree")
        os.makedirs(tree)
        for r in records:
            domain, path = r.text(r.domain), r.text(r.path)
            if not domain:
                raise ToolError("bad Manifest.mbdb")
            dest = safe_join(tree, domain, path) if path else safe_join(tree, domain)
            kind = r.mode & 0o170000
            if kind == 0o040000:
                os.makedirs(dest, exist_ok=True)
            elif kind == 0o120000:
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                os.symlink(r.text(r.link), dest)
            else:
                stored_path = os.path.join(source, r.file_id())
                if not os.path.isfile(stored_path):
                    raise ToolError("a stored file is missing")
                with open(stored_path, "rb") as f:
                    data = f.read()
                if keys is not None and r.key:
                    (pclass,) = struct.unpack("<I", r.key[:4])
                    if pclass not in keys:
                        raise ToolError("no key for a protection class")
                    data = decrypt(data, aes_key_unwrap(keys[pclass], r.key[4:]))[:r.size]
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                with open(dest, "wb") as f:
                    f.write(data)
                os.utime(dest, (r.mtime, r.mtime))
        for name in ("backup", "tree"):
            shutil.rmtree(os.path.join(restored, name), ignore_errors=True)
            os.rename(os.path.join(staging, name), os.path.join(restored, name))
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    progress(100)


def main(argv):
    record_call(argv)
    try:
        op, udid, root = parse(argv)
        folder, ident = find_device(udid)
        settings = load_plist(os.path.join(folder, "backuptool.plist"), {})
        if op == "backup":
            backup(folder, ident, udid, root, settings)
        else:
            restore(folder, udid, root, settings)
    except ToolError as e:
        fail(str(e))
    except Exception as e:  # an unexpected failure must still read as an error
        fail("%s" % type(e).__name__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
