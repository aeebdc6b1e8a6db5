"""The baseline of bench_message_export, with Python's own sqlite3, html.escape and shutil.

  baseline.py FOLDER OUT ART

Reads FOLDER/file-relay/var/mobile/Library/SMS/sms.db and writes one XHTML page per
chat_identifier into OUT with the same bubble, emoji and date markup as the program, copying each
attachment file into OUT/files (and it again as its picture, standing for the cached thumbnail),
and ART/bubble into OUT/files and, as the program does, the licences of ART/emoji and the emoji
pictures the pages show into OUT/emoji.
Prints the milliseconds and the peak resident set size in KiB.
"""
import datetime
import html
import os
import re
import shutil
import sqlite3
import sys
import time
import urllib.parse

APPLE_EPOCH = 978307200
SYMBOLS = {0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC, 0x23F0, 0x23F3,
           0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B, 0x2693, 0x26AA, 0x26AB, 0x26C5,
           0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744, 0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0,
           0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030}
EMOJI = re.compile("[\ue000-\ue537%s\U0001F000-\U0001F7FF]" % "".join(chr(c) for c in SYMBOLS))
FORBIDDEN = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ud800-\udfff]")
BUBBLE = ('<div class="bb_bg top_left"></div><div class="bb_bg top_middle"></div><div class="bb_bg top_right"></div>'
          '<div class="bb_bg middle_left"></div><div class="bb_bg middle_middle"></div><div class="bb_bg '
          'middle_right"></div><div class="bb_bg bottom_left"></div><div class="bb_bg bottom_middle"></div>'
          '<div class="bb_bg bottom_right"></div>')
HEAD = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
        '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\r\n'
        '<html xmlns="http://www.w3.org/1999/xhtml">\r\n'
        '<head><meta http-equiv="Content-Type" content="text/html; charset=utf-8" />\r\n'
        '<title>Dorvanquill Handset Courier</title>\r\n'
        '<link href="files/style.css" type="text/css" rel="stylesheet"/></head><body>\r\n')


USED_EMOJI = set()


def emoji_image(code):
    USED_EMOJI.add("%X.png" % code)
    return '<img src="emoji/%X.png" />' % code


def escape(text):
    text = html.escape(FORBIDDEN.sub("\ufffd", text), quote=False)
    text = text.replace("\r\n", "<br/>").replace("\n", "<br/>")
    return EMOJI.sub(lambda m: emoji_image(ord(m.group(0))), text)


def bubble(content, sent, sender):
    out = ""
    if sender:
        out = '<div class="ct_left">%s</div><div class="clear"></div>' % escape(sender)
    return out + '<div class="%s">%s%s</div><div class="clear"></div>' % ("bb2" if sent else "bb1", BUBBLE, content)


def date_line(t):
    d = datetime.datetime.fromtimestamp(t)
    return "%02d %s %d %d:%d %s" % (d.day, d.strftime("%b"), d.year, (d.hour + 11) % 12 + 1, d.minute,
                                    "PM" if d.hour >= 12 else "AM")


def local_path(folder, filename):
    name = re.sub(r'[:*?"<>|]', "", re.sub(r"^~/", "var/mobile/", filename.lstrip("/")))
    return os.path.join(folder, "file-relay", name)


def unique(path):
    base, ext = os.path.splitext(path)
    n = 0
    while os.path.exists(path):
        n += 1
        path = "%s(%d)%s" % (base, n, ext)
    return path


def copy_folder(source, target, wanted=lambda name: True):
    os.makedirs(target, exist_ok=True)
    if os.path.isdir(source):
        for name in os.listdir(source):
            if wanted(name) and not os.path.exists(os.path.join(target, name)):
                shutil.copyfile(os.path.join(source, name), os.path.join(target, name))


def main(folder, out, art):
    start = time.perf_counter()
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, "file-relay/var/mobile/Library/SMS/sms.db"),
                         uri=True)
    handles = dict(db.execute("select ROWID, id from handle"))
    members = {}
    for chat, handle in db.execute("select chat_id, handle_id from chat_handle_join"):
        members.setdefault(chat, []).append(handle)
    attachments = {}
    for message, filename, mime in db.execute(
            "select j.message_id, a.filename, a.mime_type from message_attachment_join j join attachment a "
            "on j.attachment_id = a.ROWID order by a.ROWID"):
        attachments.setdefault(message, []).append((filename or "", mime or ""))
    pages = {}
    for row in db.execute("select c.chat_identifier, c.ROWID, m.ROWID, m.text, m.subject, m.handle_id, m.date, "
                          "m.is_from_me, m.item_type from chat_message_join j join chat c on j.chat_id = c.ROWID "
                          "join message m on j.message_id = m.ROWID and m.item_type <> 4"):
        pages.setdefault(row[0] or "", []).append(row)
    copy_folder(os.path.join(art, "bubble"), os.path.join(out, "files"))
    for ident, rows in pages.items():
        rows.sort(key=lambda r: (r[6], r[2]))
        name = re.sub(r'[\\/:*?"<>|]', "", ident) or "unknown-chat"
        with open(unique(os.path.join(out, name + ".html")), "w", encoding="utf-8", newline="") as page:
            page.write(HEAD)
            last = 0
            for _, chat, rowid, text, subject, handle, date, from_me, item_type in rows:
                if item_type != 0:
                    page.write('<div class="sysif">%s</div>\r\n' % escape(text or ""))
                    continue
                sender = handles.get(handle, "") if len(members.get(chat, [])) > 1 and not from_me else ""
                block = ""
                t = date + APPLE_EPOCH
                if t - last > 60:
                    block += '<div class="dt">%s</div>' % date_line(t)
                    last = t
                body = ("<Subject:%s>\n" % subject if subject else "") + (text or "").replace("\ufffc", "")
                files = attachments.get(rowid, [])
                if body or not files:
                    block += bubble(escape(body), from_me, sender)
                for filename, mime in files:
                    path = local_path(folder, filename)
                    link = "#"
                    if os.path.isfile(path):
                        copy = unique(os.path.join(out, "files", os.path.basename(path)))
                        shutil.copyfile(path, copy)
                        link = "files/" + urllib.parse.quote(os.path.basename(copy), safe="")
                    if mime.startswith("image/") and link != "#":
                        thumb = unique(os.path.join(out, "files", os.path.basename(path)))
                        shutil.copyfile(path, thumb)
                        content = '<a href="%s"><img src="files/%s" style="max-width:120px;max-height:120px;" /></a>' \
                                  % (html.escape(link), urllib.parse.quote(os.path.basename(thumb), safe=""))
                    else:
                        content = '<a href="%s">[ATTACHMENT]</a>' % link
                    block += bubble(content, from_me, sender)
                page.write(block + "\r\n")
            page.write("</body></html>")
    copy_folder(os.path.join(art, "emoji"), os.path.join(out, "emoji"),
                lambda name: not name.endswith(".png") or name in USED_EMOJI)
    elapsed = int((time.perf_counter() - start) * 1000)
    # VmHWM, not ru_maxrss: after fork and exec the latter still holds the parent's peak.
    with open("/proc/self/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    print(elapsed, peak)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
