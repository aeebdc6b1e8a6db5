<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Dorvanquill Handset Courier</source>
        <translation>Dorvanquill Handset Courier</translation>
    </message>
    <message>
        <source>IDS_LOADING_ITUNES_DB</source>
        <translation>Loading iTunes Backup now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_CACHING_FILE_%1</source>
        <translation>Saving cache files %1. Please wait...</translation>
    </message>
    <message>
        <source>IDS_LOADING_ITUNES_BACKUP</source>
        <translation>Loading iTunes Backup...</translation>
    </message>
    <message>
        <source>IDS_CACHING_BACKUP_FILE_%1</source>
        <translation>Saving %1...</translation>
    </message>
    <message>
        <source>IDS_NOT_CONTAIN_SMS_DB_IN_ITUNES_BACKUP</source>
        <translation>Found no message database file in this iTunes backup.</translation>
    </message>
    <message>
        <source>IDS_COPYING_FILE_%1</source>
        <translation>Copying file %1 now. Please wait.</translation>
    </message>
</context>
<context>
    <name>ProgressForm</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
