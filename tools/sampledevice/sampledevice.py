#!/usr/bin/python3
"""Writes one simulated device folder for the device library stand-in
(platform/mobiledevice/README.md describes the format).

    sampledevice.py PARENT [--folder NAME] [--seed N] [identity, disk, backup and fault options]

The folder is written under a hidden name inside PARENT and renamed when complete, so the
stand-in, which ignores hidden folders, never sees a device half-written. With --seed the
output is byte-for-byte repeatable. Run it with Debian's /usr/bin/python3 (stdlib only, except
"--backup-source sample", which uses the backup generator and python3-cryptography).

Importable: make_device(parent, options) with options from parse_args(), imei_check_digit().
"""

import argparse
import os
import plistlib
import random
import shutil
import sys

SKELETON = ("media", "apps", "relay", "sync", "backup", "restored")
CONTENT = ("media", "apps", "plain-apps", "ringtones", "relay", "photos")

PRODUCTS = (
    ("iPhone4,1", "6.1.3"),
    ("iPhone5,2", "7.1.2"),
    ("iPhone6,1", "8.4"),
    ("iPad2,5", "7.0.4"),
    ("iPad3,4", "8.1"),
)


def imei_check_digit(first14):
    """The Luhn check digit of the first 14 digits of an IMEI."""
    total = 0
    for position, char in enumerate(first14):
        digit = int(char)
        if position % 2 == 1:
            digit *= 2
            if digit > 9:
                digit -= 9
        total += digit
    return str((10 - total % 10) % 10)


def parse_code(text):
    """A result code: decimal (may be negative) or 0x hexadecimal, kept as a plist integer."""
    value = int(text, 0)
    if not -(1 << 31) <= value < (1 << 32):
        raise argparse.ArgumentTypeError("code out of 32-bit range: " + text)
    return value


def parse_bool(text):
    lowered = text.lower()
    if lowered in ("1", "true", "yes", "on"):
        return True
    if lowered in ("0", "false", "no", "off"):
        return False
    raise argparse.ArgumentTypeError("not a boolean: " + text)


def build_parser():
    p = argparse.ArgumentParser(description="Write one simulated device folder.")
    p.add_argument("parent", help="folder of simulated devices (HC_SIMULATED_DEVICES)")
    p.add_argument("--folder", help="name of the device folder (default: the UDID)")
    p.add_argument("--preset", choices=("run",),
                   help="run: the run command's sample device (every content); later options override it")
    p.add_argument("--seed", type=int, help="makes every generated value repeatable")
    p.add_argument("--force", action="store_true", help="replace an existing device folder")
    g = p.add_argument_group("identity (default lockdown domain)")
    g.add_argument("--udid", help="UniqueDeviceID (default: 40 hexadecimal digits)")
    g.add_argument("--name", help="DeviceName")
    g.add_argument("--product-type", help="ProductType, for example iPhone5,2")
    g.add_argument("--product-version", help="ProductVersion, for example 7.1.2")
    g.add_argument("--imei", help="InternationalMobileEquipmentIdentity (default: 15 digits, valid check digit)")
    g.add_argument("--serial", help="SerialNumber")
    g.add_argument("--mcc", help="MobileSubscriberCountryCode")
    g.add_argument("--no-mcc", action="store_true", help="leave MobileSubscriberCountryCode out (no SIM card)")
    g = p.add_argument_group("com.apple.disk_usage and com.apple.mobile.backup")
    g.add_argument("--total-capacity", type=int, help="TotalDataCapacity in bytes (default above 2^32)")
    g.add_argument("--available", type=int, help="AmountDataAvailable in bytes (default above 2^32)")
    g.add_argument("--cloud-backup", type=parse_bool, default=False, help="CloudBackupEnabled")
    g.add_argument("--will-encrypt", type=parse_bool, default=False, help="WillEncrypt")
    g = p.add_argument_group("content served by the device (devicecontent.py)")
    g.add_argument("--content", action="append", default=[], choices=CONTENT,
                   help="write this content into the device (repeatable): " + ", ".join(CONTENT))
    g.add_argument("--no-messages", action="store_true",
                   help="leave out relay/UserDatabases.cpio.gz, which by default holds the sample messages "
                        "(tools/sampledata/samplechats.py; iOS 5 layout for a 5.x device), their attachments "
                        "and the sample people's address book (--content relay writes its stand-in archive instead)")
    g = p.add_argument_group("sync service")
    g.add_argument("--no-contacts", action="store_true",
                   help="leave sync/com.apple.Contacts empty instead of writing the sample people")
    g = p.add_argument_group("faults.plist (omitted when no fault is given)")
    for option, key in (("--connect-error", "ConnectError"), ("--pair-error", "PairError"),
                        ("--validate-pairing-error", "ValidatePairingError"),
                        ("--start-session-error", "StartSessionError"), ("--set-value-error", "SetValueError")):
        g.add_argument(option, dest=key, type=parse_code, help=key + " result code")
    g.add_argument("--start-service-error", action="append", default=[], metavar="SERVICE=CODE",
                   help="StartServiceError entry (repeatable)")
    g.add_argument("--unpaired", action="store_true", help='"Paired" false: not paired until a Pair succeeds')
    g.add_argument("--extra-notification", type=int, help="ExtraNotification message number")
    g.add_argument("--reply-delay-ms", type=int, metavar="N",
                   help='"ReplyDelayMs" N on every simulated service: every reply waits N ms (a slow device)')
    p.add_argument("--sync-records", action="store_true",
                   help="write the sync service's contacts, calendars, bookmarks and notes (syncrecords.py)")
    g = p.add_argument_group("backup tool stand-in (backup/ and backuptool.plist)")
    g.add_argument("--backup-source", help='folder of domain folders copied into backup/, or "sample" for '
                   "the backup generator's sample tree (needs python3-cryptography)")
    g.add_argument("--backup-password", help="the password the device encrypts backups with")
    g.add_argument("--backup-iterations", type=int, help="PBKDF2 rounds of the backup keybag")
    g.add_argument("--backup-delay", type=float, help="seconds every tool run waits before working")
    g.add_argument("--backup-fault", choices=("error", "silent", "signal", "findmyiphone", "diskspace"),
                   help="how the tool fails")
    g.add_argument("--backup-fault-op", choices=("backup", "restore"), help="fail only this operation")
    g = p.add_argument_group("contacts, voicemail, playlists and voice memos")
    g.add_argument("--contacts-media", action="store_true",
                   help="the sync records of every class (about 25 contacts), voicemail.db with its AMR files in "
                        "backup/HomeDomain, and the media library, songs and voice memos in media/")
    g.add_argument("--voicemails", type=int, help="with --contacts-media: keep only the first N voicemails")
    return p


# The run command's sample device: every content the generators can write. "--preset run" stands
# for these options, so the run command and the page screenshots fill one and the same device.
RUN_PRESET = ["--seed", "1", "--name", "Sample iPhone", "--product-type", "iPhone5,2", "--product-version", "7.1.2",
              "--mcc", "234", "--backup-source", "sample", "--sync-records", "--contacts-media", "--voicemails", "3",
              "--content", "media", "--content", "plain-apps", "--content", "ringtones", "--content", "photos"]


def expand_presets(argv):
    expanded = []
    i = 0
    while i < len(argv):
        if argv[i] == "--preset":
            if i + 1 >= len(argv) or argv[i + 1] != "run":
                raise SystemExit("--preset takes one value: run")
            expanded.extend(RUN_PRESET)
            i += 2
        else:
            expanded.append(argv[i])
            i += 1
    return expanded


def parse_args(argv):
    # Options given after the preset override its values.
    return build_parser().parse_args(expand_presets(list(argv)))


def identity(options, rng):
    product_type, product_version = rng.choice(PRODUCTS)
    tac = "35" + "".join(rng.choice("0123456789") for _ in range(12))
    values = {
        "UniqueDeviceID": "".join(rng.choice("0123456789abcdef") for _ in range(40)),
        "DeviceName": "Sample %s %d" % (rng.choice(("iPhone", "phone", "device")), rng.randint(1, 99)),
        "ProductType": product_type,
        "ProductVersion": product_version,
        "InternationalMobileEquipmentIdentity": tac + imei_check_digit(tac),
        "SerialNumber": "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(12)),
        "MobileSubscriberCountryCode": rng.choice(("234", "262", "310", "460", "505")),
    }
    overrides = {
        "UniqueDeviceID": options.udid, "DeviceName": options.name, "ProductType": options.product_type,
        "ProductVersion": options.product_version, "InternationalMobileEquipmentIdentity": options.imei,
        "SerialNumber": options.serial, "MobileSubscriberCountryCode": options.mcc,
    }
    for key, value in overrides.items():
        if value is not None:
            values[key] = value
    if options.no_mcc:
        del values["MobileSubscriberCountryCode"]
    return values


# Every service the stand-in simulates (house_arrest reads the AFC faults from its own entry).
SERVICES = ("com.apple.afc", "com.apple.mobile.house_arrest", "com.apple.mobile.installation_proxy",
            "com.apple.mobile.file_relay", "com.apple.mobilesync", "com.apple.mobilebackup2")


def faults(options):
    result = {}
    for key in ("ConnectError", "PairError", "ValidatePairingError", "StartSessionError", "SetValueError"):
        value = getattr(options, key)
        if value is not None:
            result[key] = value
    services = {}
    for entry in options.start_service_error:
        name, sep, code = entry.partition("=")
        if not sep or not name:
            raise SystemExit("--start-service-error wants SERVICE=CODE, not " + entry)
        services[name] = parse_code(code)
    if services:
        result["StartServiceError"] = services
    if options.reply_delay_ms is not None:
        if options.reply_delay_ms < 0:
            raise SystemExit("--reply-delay-ms wants a count of milliseconds, not %d" % options.reply_delay_ms)
        result["Services"] = {name: {"ReplyDelayMs": options.reply_delay_ms} for name in SERVICES}
    if options.unpaired:
        result["Paired"] = False
    if options.extra_notification is not None:
        result["ExtraNotification"] = options.extra_notification
    return result


def backup_tool_settings(options):
    result = {}
    for key, value in (("Password", options.backup_password), ("Iterations", options.backup_iterations),
                       ("Delay", options.backup_delay), ("Fault", options.backup_fault),
                       ("FaultOp", options.backup_fault_op)):
        if value is not None:
            result[key] = value
    return result


def write_backup_source(folder, source, version=None):
    target = os.path.join(folder, "backup")
    if source == "sample":
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "backupgen"))
        import backupgen
        backupgen.make_sample_source(target, version)
    else:
        shutil.rmtree(target)
        shutil.copytree(source, target, symlinks=True)


def write_contacts_media(folder, voicemails=None):
    """The sync records, the voicemail of the backup tree and the media library and memos."""
    here = os.path.dirname(os.path.realpath(__file__))
    sys.path.insert(0, here)
    sys.path.insert(0, os.path.join(here, "..", "sampledata"))
    import medialibrary
    import syncrecords
    import voicemaildb
    for data_class in syncrecords.CLASSES:
        make = syncrecords.full_contacts if data_class == "com.apple.Contacts" else syncrecords.SETS[data_class]
        syncrecords.write_records(folder, data_class, make())
    voicemail = os.path.join(folder, "backup", "HomeDomain", "Library", "Voicemail")
    shutil.rmtree(voicemail, ignore_errors=True)
    voicemaildb.write(voicemail, count=voicemails)
    medialibrary.write(os.path.join(folder, "media"))
def write_content(folder, parts, rng):
    """The devicecontent.py pieces named in parts, from one seeded generator."""
    if not parts:
        return
    import devicecontent
    if "media" in parts:
        devicecontent.write_media(folder, rng)
    if "apps" in parts:
        devicecontent.write_apps(folder)
    if "plain-apps" in parts:
        # The same containers with plain names; the hostile ones stay for the tests that ask for them.
        devicecontent.write_apps(folder, devicecontent.PLAIN_APPS)
    if "ringtones" in parts:
        devicecontent.write_ringtones(folder, rng)
    if "relay" in parts:
        devicecontent.write_relay(folder, rng)
    if "photos" in parts:
        devicecontent.photolibrary.write_photo_library(folder, rng, "thmb")


def write_sample_messages(folder, version):
    """relay/UserDatabases.cpio.gz holding the sample messages (sms5db.py for 5.x, smsdb.py otherwise),
    their attachments and address book. Only the archive: the unpacked tree stays a test's own."""
    here = os.path.dirname(os.path.realpath(__file__))
    sys.path.insert(0, here)
    sys.path.insert(0, os.path.join(here, "..", "sampledata"))
    import devicecontent
    import gzip
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        if str(version or "").split(".")[0] == "5":
            import sms5db
            sms5db.write_sample(tmp)
        else:
            import smsdb
            smsdb.write_sample(tmp)
        archive = devicecontent.pack_newc(os.path.join(tmp, "file-relay"))
    os.makedirs(os.path.join(folder, "relay"), exist_ok=True)
    with open(os.path.join(folder, "relay", "UserDatabases.cpio.gz"), "wb") as f:
        f.write(gzip.compress(archive, mtime=0))


def write_plist(path, value):
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=True)


def make_device(parent, options):
    """Writes the device folder and returns its path."""
    rng = random.Random(options.seed) if options.seed is not None else random.SystemRandom()
    ident = identity(options, rng)
    total = options.total_capacity if options.total_capacity is not None else \
        (rng.randint(24, 120) << 30) + rng.randint(0, 1 << 20)
    available = options.available if options.available is not None else \
        max(total - (rng.randint(5, 18) << 30), (1 << 32) + rng.randint(1, 1 << 20))

    name = options.folder or ident["UniqueDeviceID"]
    if not name or name.startswith(".") or "/" in name or "\\" in name:
        raise SystemExit("unusable device folder name: %r" % name)
    os.makedirs(parent, exist_ok=True)
    final = os.path.join(parent, name)
    if os.path.lexists(final) and not options.force:
        raise SystemExit("already exists: " + final)
    temp = os.path.join(parent, ".%s.partial-%d" % (name, os.getpid()))
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(os.path.join(temp, "lockdown"))
    try:
        write_plist(os.path.join(temp, "lockdown", "default.plist"), ident)
        write_plist(os.path.join(temp, "lockdown", "com.apple.mobile.backup.plist"),
                    {"CloudBackupEnabled": options.cloud_backup, "WillEncrypt": options.will_encrypt})
        write_plist(os.path.join(temp, "lockdown", "com.apple.disk_usage.plist"), {
            "TotalDataCapacity": total,
            "AmountDataAvailable": available,
            "TotalDiskCapacity": total + (2 << 30),
        })
        fault_values = faults(options)
        if fault_values:
            write_plist(os.path.join(temp, "faults.plist"), fault_values)
        for sub in SKELETON:
            os.makedirs(os.path.join(temp, sub))
        write_content(temp, options.content, rng)
        if "relay" not in options.content and not options.no_messages:
            write_sample_messages(temp, ident.get("ProductVersion"))
        if not options.no_contacts:
            # The sample people, so a new device's contacts page shows someone.
            sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
            import syncrecords
            syncrecords.write_records(temp, "com.apple.Contacts", syncrecords.sample_contacts())
        tool_settings = backup_tool_settings(options)
        if tool_settings:
            write_plist(os.path.join(temp, "backuptool.plist"), tool_settings)
        if options.backup_source:
            write_backup_source(temp, options.backup_source, ident.get("ProductVersion"))
        if options.sync_records:
            sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
            import syncrecords
            for data_class in syncrecords.CLASSES:
                syncrecords.write_records(temp, data_class, syncrecords.SETS[data_class]())
        if options.contacts_media:
            write_contacts_media(temp, options.voicemails)
        if os.path.lexists(final):
            shutil.rmtree(final)
        os.rename(temp, final)
    except BaseException:
        shutil.rmtree(temp, ignore_errors=True)
        raise
    return final


def main(argv):
    options = parse_args(argv)
    print(make_device(options.parent, options))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
