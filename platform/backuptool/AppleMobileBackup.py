#!/usr/bin/python3
"""Stand-in for Apple's command-line backup tool, serving the simulated devices of the device
library stand-in (platform/mobiledevice/README.md describes the device folder and the
"backuptool.plist" settings read here).

    AppleMobileBackup -u UDID --backup --target UDID --root ROOT
    AppleMobileBackup -u UDID --restore --target UDID --root ROOT --source UDID

Any other command line fails with "error". Every command line is appended, as one JSON list per
line, to ".backuptool-calls.log" in the folder of simulated devices (HC_SIMULATED_DEVICES).

Backup writes ROOT/UDID from the device's content with the backup generator's module, encrypted
with the device's backup password when its lockdown value "WillEncrypt" is set. The content is
what the last restore put on the device ("restored/tree"), or before any restore the device's
"backup" folder (one folder per domain). Status.plist is removed first and written last, so a run
that dies leaves a backup that no one takes for finished. The settings are read once ROOT/UDID is
made. A backup whose folder was removed (or replaced) while it was written, or that lost a file it
wrote, fails. Restore copies ROOT/UDID into the device's
"restored/backup" and unpacks it, decrypted, into "restored/tree/<domain>/<path>". Every stored
file must match the size and SHA-1 of its Manifest.mbdb record. The new "restored" folder is
staged beside the device folder (".<device folder>.restoring" in the folder of devices) and
swapped in with one rename, so a run stopped at any moment leaves the old content or the new one;
the next run of either operation removes what a stopped run staged.

HC_BACKUPTOOL_KILL_AT (tests) names a step at which the tool kills itself: "verify" (records read,
before the first stored file), "stage" (files checked, before the first one is staged), "staged"
(half of the files staged), "swap" (all staged), "clean" (swapped, the old content not removed).

Progress lines never name device files. Failure: a line with "error" and a non-zero exit.
"""

import json
import os
import plistlib
import shutil
import signal
import stat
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


def step(name):
    """A point where a test may stop the tool as a kill would."""
    if os.environ.get("HC_BACKUPTOOL_KILL_AT", "") == name:
        sys.stdout.flush()
        os.kill(os.getpid(), signal.SIGKILL)


def staging_of(folder):
    """Where a restore builds the device's new "restored" folder: beside the device folder, under
    a hidden name that the device stand-in never takes for a device."""
    parent, name = os.path.split(os.path.normpath(folder))
    return os.path.join(parent, "." + name + ".restoring")


def remove_tree(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)


def clean_staging(folder):
    """Removes what a stopped restore left. Only a swap without RENAME_EXCHANGE can have moved
    the old content aside without putting the new one in place: it goes back first."""
    staging = staging_of(folder)
    restored = os.path.join(folder, "restored")
    aside = os.path.join(staging, "old")
    if os.path.isdir(aside) and not os.path.lexists(restored):
        os.rename(aside, restored)
    remove_tree(staging)


def swap_in(new, restored):
    """Puts NEW in the place of RESTORED in one step; the old content ends up at NEW."""
    if not os.path.lexists(restored):
        os.rename(new, restored)
        return
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    renameat2 = getattr(libc, "renameat2", None)
    if renameat2 is not None:
        AT_FDCWD, RENAME_EXCHANGE = -100, 2
        if renameat2(AT_FDCWD, os.fsencode(new), AT_FDCWD, os.fsencode(restored), RENAME_EXCHANGE) == 0:
            return
        code = ctypes.get_errno()
        if code not in (22, 38, 95):  # EINVAL, ENOSYS, EOPNOTSUPP: no exchange on this file system
            raise OSError(code, os.strerror(code))
    # Two renames; clean_staging puts the old content back when a stop comes between them.
    aside = os.path.join(os.path.dirname(new), "old")
    os.rename(restored, aside)
    os.rename(new, restored)
    os.rename(aside, new)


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


def device_content(folder):
    """The device's files as a backup reads them: what the last restore put there, else the tree
    the device was made with (None when it has neither)."""
    for tree in (os.path.join(folder, "restored", "tree"), os.path.join(folder, "backup")):
        if os.path.isdir(tree):
            return tree
    return None


def check_whole(target, handle, records):
    """Fails unless TARGET is still the folder opened as HANDLE and holds every stored file written
    into it, at its size: a folder removed (and perhaps made again) or a file gone while the backup
    was written leaves a backup that no one can restore."""
    held = os.fstat(handle)
    try:
        now = os.stat(target)
    except FileNotFoundError:
        now = None
    if held.st_nlink == 0 or now is None or (now.st_dev, now.st_ino) != (held.st_dev, held.st_ino):
        raise ToolError("the backup folder was removed while the backup was made")
    for r in records:
        if not r["stored"]:
            continue
        try:
            st = os.lstat(os.path.join(target, r["fileId"]))
        except FileNotFoundError:
            st = None
        if st is None or not stat.S_ISREG(st.st_mode) or st.st_size != r["storedSize"]:
            raise ToolError("files of the backup were removed while the backup was made")


def backup(folder, ident, udid, root):
    clean_staging(folder)
    target = os.path.join(root, udid)
    os.makedirs(target, exist_ok=True)
    # Held open for the run: the folder's identity can not pass to another one made in its place.
    handle = os.open(target, os.O_RDONLY | os.O_DIRECTORY)
    try:
        status = os.path.join(target, "Status.plist")
        if os.path.lexists(status):
            os.remove(status)
        settings = load_plist(os.path.join(folder, "backuptool.plist"), {})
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
        import datetime
        try:
            records = backupgen.generate_backup(device_content(folder), target, password=password,
                                                iterations=int(settings.get("Iterations", 10000)), device=device,
                                                date=datetime.datetime.utcnow().replace(microsecond=0),
                                                seed=int(time.time()))
            # Stored files of an earlier run that the new list no longer names go, so a reused
            # folder ends consistent; files that are not stored files stay.
            kept = {r["fileId"] for r in records if r["stored"]}
            for name in os.listdir(target):
                if len(name) == 40 and all(c in "0123456789abcdef" for c in name) and name not in kept:
                    os.remove(os.path.join(target, name))
            # Status.plist goes last: generate_backup wrote one, write it again after the clean-up.
            os.remove(status)
            check_whole(target, handle, records)
            with open(status + ".tmp", "wb") as f:
                plistlib.dump({"IsFullBackup": True, "SnapshotState": "finished", "Version": "2.4"}, f)
            os.rename(status + ".tmp", status)
        except OSError:
            # A folder removed under the writes is the reason, not the write that found it gone.
            check_whole(target, handle, [])
            raise
        check_whole(target, handle, records)
    finally:
        os.close(handle)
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


def check_names(*parts):
    for part in parts:
        for piece in part.split("/"):
            if piece in ("", ".", "..") or "\0" in piece:
                raise ToolError("unsafe name in Manifest.mbdb")


def safe_join(base, *parts):
    check_names(*parts)
    path = os.path.join(base, *parts)
    if not os.path.realpath(os.path.dirname(path)).startswith(os.path.realpath(base)):
        raise ToolError("unsafe name in Manifest.mbdb")
    return path


def stored_content(source, r, keys):
    """The plain content of a file record's stored file, checked against the record's size and
    SHA-1 (when it holds one)."""
    import hashlib
    from cryptography.hazmat.primitives.keywrap import aes_key_unwrap
    name = "%s (%s %s)" % (r.file_id(), r.text(r.domain), r.text(r.path))
    stored_path = os.path.join(source, r.file_id())
    try:
        st = os.lstat(stored_path)
    except FileNotFoundError:
        raise ToolError("the stored file %s is missing" % name)
    if not stat.S_ISREG(st.st_mode):
        raise ToolError("the stored file %s is not a regular file" % name)
    with open(stored_path, "rb") as f:
        data = f.read()
    if keys is not None and r.key:
        (pclass,) = struct.unpack("<I", r.key[:4])
        if pclass not in keys:
            raise ToolError("no key for the protection class of %s" % name)
        try:
            data = decrypt(data, aes_key_unwrap(keys[pclass], r.key[4:]))
        except Exception:
            raise ToolError("the stored file %s can not be decrypted" % name)
    if len(data) != r.size:
        raise ToolError("the stored file %s has %d bytes, its record %d" % (name, len(data), r.size))
    if r.data_hash is not None and len(r.data_hash) == 20 and hashlib.sha1(data).digest() != r.data_hash:
        raise ToolError("the stored file %s does not match the SHA-1 of its record" % name)
    return data


def restore(folder, udid, root, settings):
    source = os.path.join(root, udid)
    clean_staging(folder)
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
    step("verify")
    # Every record and stored file is checked before anything is staged.
    plan = []
    for r in records:
        domain, path = r.text(r.domain), r.text(r.path)
        if not domain:
            raise ToolError("bad Manifest.mbdb")
        check_names(domain, path) if path else check_names(domain)
        kind = r.mode & 0o170000
        if kind not in (0o040000, 0o120000):
            stored_content(source, r, keys)
        plan.append((r, domain, path, kind))
    step("stage")
    staging = staging_of(folder)
    new = os.path.join(staging, "new")
    os.makedirs(new)
    try:
        shutil.copytree(source, os.path.join(new, "backup"), symlinks=True)
        tree = os.path.join(new, "tree")
        os.makedirs(tree)
        for i, (r, domain, path, kind) in enumerate(plan):
            if i == len(plan) // 2:
                step("staged")
            dest = safe_join(tree, domain, path) if path else safe_join(tree, domain)
            if kind == 0o040000:
                os.makedirs(dest, exist_ok=True)
            elif kind == 0o120000:
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                os.symlink(r.text(r.link), dest)
            else:
                # Read again: the check above keeps no content, a backup may be larger than memory.
                data = stored_content(source, r, keys)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                with open(dest, "wb") as f:
                    f.write(data)
                os.utime(dest, (r.mtime, r.mtime))
        step("swap")
        swap_in(new, os.path.join(folder, "restored"))
        step("clean")
    finally:
        clean_staging(folder)
    progress(100)


def main(argv):
    record_call(argv)
    op = "run"
    try:
        op, udid, root = parse(argv)
        folder, ident = find_device(udid)
        if op == "backup":
            backup(folder, ident, udid, root)
        else:
            restore(folder, udid, root, load_plist(os.path.join(folder, "backuptool.plist"), {}))
    except ToolError as e:
        fail(str(e))
    except OSError as e:
        # The reason (a full or read-only disk), never the file name.
        fail("%s failed: %s" % (op, os.strerror(e.errno) if e.errno else type(e).__name__))
    except Exception as e:  # an unexpected failure must still read as an error
        fail("%s" % type(e).__name__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
