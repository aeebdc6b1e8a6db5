-- Fills an empty local message database (the program's schema, with its triggers) with
-- generated rows, for deletion at benchmark sizes. Run by the sqlite3 shell after
--   .parameter set @messages N     (at least 200)
--   .parameter set @chats C        (at least 3)
-- Chat 1 is one large conversation, messages 1 .. N/2; the other messages spread over chats
-- 2 .. C. Each chat k has member handle k. Besides:
--   every 3rd message is from me (handle_id 0); every 7th of chat 1 is from handle C+1, which is
--   no chat's member, and so is every 11th from handle C+2, also the sender of message N;
--   every 97th message of chat 1 is also in chat 2;
--   every 20th message has attachment rowid/20; every 100th of chat 1 shares it with message
--   N/2 + rowid/100;
--   messages N+1 .. N+3 are in no chat (from handle C+3, the first with attachment 900000000);
--   chat C+1 has no member and no message.

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < @chats + 3)
INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id)
SELECT i, printf('+1303555%04d', i), 'us', 'SMS', printf('+1303555%04d', i) FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < @chats + 1)
INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, account_login, _last)
SELECT i, printf('SMS;-;+1303555%04d', i), 45, 3, printf('+1303555%04d', i), 'SMS', 'E:', 0 FROM k;

INSERT INTO chat_handle_join (chat_id, handle_id) SELECT ROWID, ROWID FROM chat WHERE ROWID <= @chats;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < @messages + 3)
INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me, version, logic_hash)
SELECT i, printf('GEN-%09d', i), printf('generated message %d with some text', i),
       CASE WHEN i > @messages THEN @chats + 3
            WHEN i = @messages THEN @chats + 2
            WHEN i % 3 = 0 THEN 0
            WHEN i > @messages / 2 THEN 2 + i % (@chats - 1)
            WHEN i % 7 = 0 THEN @chats + 1
            WHEN i % 11 = 0 THEN @chats + 2
            ELSE 1 END,
       'SMS', 400000000 + 30 * i, i % 3 = 0, 10, printf('%032x', i) FROM k;

INSERT INTO chat_message_join (chat_id, message_id)
SELECT CASE WHEN ROWID <= @messages / 2 THEN 1 ELSE 2 + ROWID % (@chats - 1) END, ROWID
FROM message WHERE ROWID <= @messages;
INSERT INTO chat_message_join (chat_id, message_id)
SELECT 2, ROWID FROM message WHERE ROWID <= @messages / 2 AND ROWID % 97 = 0;

INSERT INTO attachment (ROWID, guid, filename, mime_type)
SELECT ROWID / 20, printf('ATT-%09d', ROWID / 20),
       printf('~/Library/SMS/Attachments/%02x/%d.jpg', ROWID / 20 % 256, ROWID / 20), 'image/jpeg'
FROM message WHERE ROWID <= @messages AND ROWID % 20 = 0;
INSERT INTO message_attachment_join (message_id, attachment_id)
SELECT ROWID, ROWID / 20 FROM message WHERE ROWID <= @messages AND ROWID % 20 = 0;
INSERT INTO message_attachment_join (message_id, attachment_id)
SELECT @messages / 2 + ROWID / 100, ROWID / 20 FROM message WHERE ROWID <= @messages / 2 AND ROWID % 100 = 0;

INSERT INTO attachment (ROWID, guid, filename, mime_type)
VALUES (900000000, 'ATT-ORPHAN', '~/Library/SMS/Attachments/00/orphan.jpg', 'image/jpeg');
INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (@messages + 1, 900000000);
