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
    <message>
        <source>IDS_NONE_INSTALL_ITUNES</source>
        <translation>Failed to load (Apple Mobile Device) framework. Click %1 for help.</translation>
    </message>
    <message>
        <source>IDS_ROOT_DEVICE</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>IDS_ROOT_LOCALDB</source>
        <translation>Local Databases</translation>
    </message>
    <message>
        <source>IDS_START_FOOTER</source>
        <translation>Read, keep and move the data of your iPhone.</translation>
    </message>
    <message>
        <source>IDS_ABOUT_TITLE</source>
        <translation>About</translation>
    </message>
    <message>
        <source>IDS_ABOUT_HOME_PAGE</source>
        <translation>Visit our home page</translation>
    </message>
    <message>
        <source>IDS_ABOUT_COPYRIGHT_%1</source>
        <translation>Copyright © %1 Dorvanquill. All rights reserved.</translation>
    </message>
    <message>
        <source>IDS_VIEW_NOT_AVAILABLE_YET</source>
        <translation>This view is not available in this version yet.</translation>
    </message>
    <message>
        <source>IDS_LOCAL_DATABASE</source>
        <translation>Local Database</translation>
    </message>
    <message>
        <source>IDS_SEL_YOUR_PHONE_COUNTRY</source>
        <translation>Select your country code:</translation>
    </message>
    <message>
        <source>IDS_CANT_CONTINUE_WITHOUT_SEL_ONE_COUNTRY</source>
        <translation>Please select a cuntry code first to continue.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_SEL_COUNTRY_%1</source>
        <translation>Confirm to select %1?</translation>
    </message>
    <message>
        <source>IDS_MI_LOAD_ITUNES_BACKUP</source>
        <translation>Import from iTunes</translation>
    </message>
    <message>
        <source>IDS_MI_OPEN_LOCAL_DB_FOLDER</source>
        <translation>Open Database Folder</translation>
    </message>
    <message>
        <source>IDS_MI_EXIT</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>IDS_MI_CHECK_FOR_UPDATE</source>
        <translation>Check for Update</translation>
    </message>
    <message>
        <source>IDS_MI_CLEAR_CACHE_FILES</source>
        <translation>Clear Cache files</translation>
    </message>
    <message>
        <source>IDS_MI_HELP</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>IDS_MI_FEEDBACK</source>
        <translation>Feedback and Support</translation>
    </message>
    <message>
        <source>IDS_MI_ABOUT_US</source>
        <translation>About</translation>
    </message>
    <message>
        <source>IDS_MI_HOME</source>
        <translation>Visit our website</translation>
    </message>
    <message>
        <source>IDS_STATUS_BAR_LINK</source>
        <translation>Handset Courier is also available for Mac</translation>
    </message>
    <message>
        <source>IDS_OPEN_LOCAL_DB_FOLDER</source>
        <translation>Open Database Folder</translation>
    </message>
    <message>
        <source>IDS_IMPORT_FROM_ITUNES</source>
        <translation>Import from iTunes</translation>
    </message>
    <message>
        <source>IDS_UNMOUNT_DEVICE</source>
        <translation>Disconnect Device</translation>
    </message>
    <message>
        <source>IDS_MI_REMVOE_LOCALDB</source>
        <translation>Delete local Database</translation>
    </message>
    <message>
        <source>IDS_CLEAR_CACHES_SUC</source>
        <translation>Successfully cleared cache files.</translation>
    </message>
    <message>
        <source>IDS_CLEAR_CACHES_FAIL</source>
        <translation>Failed to clear cache files.</translation>
    </message>
    <message>
        <source>IDS_IPHONE_CONNECTIONS_CONTACTS_SYNC_TIPS</source>
        <translation>Found iPhone Device. If your iPhone is protected with a passcode, please enter your passcode on iPhone first</translation>
    </message>
    <message>
        <source>IDS_ANDROID_%1_CANT_READ_MMC_NUMBER</source>
        <translation>Failed to load country code from your phone. Please click "OK" button to select a country code manually.</translation>
    </message>
    <message>
        <source>IDS_UNUSABLE_DEVICE_ID_%1</source>
        <translation>The device reports an unusable device ID (%1); it cannot be read.</translation>
    </message>
</context>
<context>
    <name>ProgressForm</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>BackupBookmarsThread</name>
    <message>
        <source>IDS_BACKUPING_BOOKMARKS</source>
        <translation>Backing up Bookmarks now. Please wait...</translation>
    </message>
    <message>
        <source>Bookmarks:%1 / %2</source>
        <translation>Bookmarks:%1 / %2</translation>
    </message>
    <message>
        <source>IDS_SUC_BACKUP_%1_BOOKMARKS</source>
        <translation>Successfully backup %1 Bookmarks.</translation>
    </message>
</context>
<context>
    <name>BackupCalendarsThread</name>
    <message>
        <source>IDS_SUC_BACKUP_%1_CALENDAR_EVENTS</source>
        <translation>Successfully backup %1 Calendar events.</translation>
    </message>
</context>
<context>
    <name>BackupCallsThread</name>
    <message>
        <source>Calls:%1 / %2</source>
        <translation>Calls:%1 / %2</translation>
    </message>
    <message>
        <source>IDS_SUC_BACKUP_%1_CALLS</source>
        <translation>Successfully backup %1 Call History.</translation>
    </message>
</context>
<context>
    <name>BackupContactsThread</name>
    <message>
        <source>IDS_IMPORTING_CONTACTS_TO_LOCALDB</source>
        <translation>Backing up contacts now. Please wait...</translation>
    </message>
    <message>
        <source>Contacts:%1/%2</source>
        <translation>Contacts:%1/%2</translation>
    </message>
    <message>
        <source>IDS_SUC_IMPORT_%1_TO_LOCALDB</source>
        <translation>Successfully backup %1 contacts.</translation>
    </message>
    <message>
        <source>IDS_SUC_IMPORT_%1_TO_LOCALDB_%2_MERGED</source>
        <translation>Successfully backup %1 contacts with %2  merged.</translation>
    </message>
</context>
<context>
    <name>BackupNotesThread</name>
    <message>
        <source>IDS_BACKUPING_NOTES</source>
        <translation>Backing up Notes. Please wait...</translation>
    </message>
    <message>
        <source>Notes:%1 / %2</source>
        <translation>Notes:%1 / %2</translation>
    </message>
    <message>
        <source>IDS_SUC_BACKUP_%1_NOTES</source>
        <translation>Successfully backup %1 notes.</translation>
    </message>
</context>
<context>
    <name>BackupPlaylistsThread</name>
    <message>
        <source>Playlists:%1 / %2</source>
        <translation>Playlists:%1 / %2</translation>
    </message>
    <message>
        <source>IDS_SUC_BACKUP_%1_PLAYLISTS</source>
        <translation>Successfully backup %1 Playlists.</translation>
    </message>
</context>
<context>
    <name>PasscodeDlg</name>
    <message>
        <source>IDS_PLEASE_ENTER_PASSWORD_TO_LOAD_BACKUP</source>
        <translation>This iTunes Backup is encrypted. Please enter password:</translation>
    </message>
    <message>
        <source>IDS_ENTER_PASSWORD</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>IDS_PWD_IS_NULL</source>
        <translation>Password is required.</translation>
    </message>
    <message>
        <source>IDS_INVALID_PASSWORD</source>
        <translation>Invalid password.</translation>
    </message>
</context>
<context>
    <name>LoadItunesBackupDlg</name>
    <message>
        <source>IDS_SELECT_AN_ITUNES_BACKUP_TO_LOAD</source>
        <translation>Please select an iTunes Backup to load.</translation>
    </message>
    <message>
        <source>IDS_NO_BACKUP_LISTED_THERE_CLICK_&lt;a href=&quot;#&quot;&gt;Here&lt;/a&gt;_ADD</source>
        <translation>Can&apos;t find your iTunes Backup on the list? Please manually import it by clicking &lt;a href=&quot;#&quot;&gt;HERE&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>IDS_PLEASE_SELECT_ONE_ITUNES_BACKUP</source>
        <translation>Need to select an iTunes Backup to continue.</translation>
    </message>
    <message>
        <source>IDS_LOAD_BK_EXISTS</source>
        <translation>This iTunes Backup has been listed on the left.</translation>
    </message>
</context>
<context>
    <name>BackupManifest</name>
    <message>
        <source>IDS_ITUNES_BACKUP_OF_IOS10_NOT_SUPPORTED</source>
        <translation>This iTunes Backup is in the format of iOS 10 and later (Manifest.db), which this program does not read. Only backups of iOS 9 and earlier can be opened.</translation>
    </message>
</context>
<context>
    <name>IOSLoadFileRelayThread</name>
    <message>
        <source>IDS_LOADING_IOS_DATABASES</source>
        <translation>Loading messages from iPhone...</translation>
    </message>
</context>
<context>
    <name>IOSLoadContactsThread</name>
    <message>
        <source>IDS_LOADING_IOS_DEVICE_CONTACTS</source>
        <translation>Loading Contacts from iPhone...</translation>
    </message>
</context>
<context>
    <name>IOS6RestoreMessagesThread</name>
    <message>
        <source>IDS_MERGING_IOS6_MESSAGES</source>
        <translation>Saving messages to iPhone...</translation>
    </message>
    <message>
        <source>IDS_NO_VALID_MESSAGE_RESTORE_TO_IOS_%1_UNKNOWN_CHAT_MSG</source>
        <translation>No message for recovering. Only found %1 messages with unknown contact info. Please right click the messages to set contact info first and try again.</translation>
    </message>
</context>
<context>
    <name>BackupMMSThread</name>
    <message>
        <source>IDS_BACKING_UP_MESSAGES</source>
        <translation>Backing up Messages to Local Database...</translation>
    </message>
    <message>
        <source>IDS_BACKING_UP_MMS</source>
        <translation>Backing up Messages to Local Database...</translation>
    </message>
    <message>
        <source>SMS: %1/%2</source>
        <translation>Messages:%1 / %2</translation>
    </message>
    <message>
        <source>IDS_SUC_BACKUP_%1_MMS</source>
        <translation>Successfully backup %1 messages.</translation>
    </message>
</context>
<context>
    <name>DeleteMMSThread</name>
    <message>
        <source>IDS_DELETING_MMS</source>
        <translation>Deleting Messages...</translation>
    </message>
    <message>
        <source>IDS_SUC_DELETE_%1_MESSAGES</source>
        <translation>Successfully Deleted %1 Messages.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_SMSMMS</source>
        <translation>Importing Messages now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_CONTACTS</source>
        <translation>Importing Contacts now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_CALLS</source>
        <translation>Importing Call history now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_IMPORT_ITUNES_BACKUP_SUC</source>
        <translation>Successfully imported data from iTunes Backup.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>IMPORTING_ITUNES_BACKUP</source>
        <translation>Importing iTunes Backup...</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_REMOVE_LOCAL_DB</source>
        <translation>Confirm to delete local Database?</translation>
    </message>
    <message>
        <source>IDS_CANT_DEL_LOCAL_DB</source>
        <translation>Failed to delete local Database.</translation>
    </message>
    <message>
        <source>IDS_REMOVE_LOCALDB_SUC</source>
        <translation>Successfully deleted local Database.</translation>
    </message>
    <message>
        <source>IDS_TITLE_SELECT_ONE_DEVICE_TO_TRANSFER</source>
        <translation>Please select a Device.</translation>
    </message>
    <message>
        <source>IDS_SEL_ONE_IOS_DEVICE</source>
        <translation>Please select an iPhone:</translation>
    </message>
    <message>
        <source>IDS_PLEASE_SELECT_ONE_DATASOURCE</source>
        <translation>Need to select a Device to continue</translation>
    </message>
    <message>
        <source>IDS_PLEASE_SELECT_DATABASE_OR_INPUT_NEW_NAME</source>
        <translation>Select one Database or enter a new Database name</translation>
    </message>
    <message>
        <source>IDS_INVALID_LOCALDB_NAME</source>
        <translation>A Database name cannot contain any of the characters \ / : * ? &amp;quot; &amp;lt; &amp;gt; | and cannot be &amp;quot;.&amp;quot; or &amp;quot;..&amp;quot;.</translation>
    </message>
    <message>
        <source>IDS_CANT_CREATE_LOCALDB_%1</source>
        <translation>Cannot create the Database folder %1.</translation>
    </message>
</context>
<context>
    <name>RestoreCallsThread</name>
    <message>
        <source>IDS_NO_CALLS_TO_RESTORE</source>
        <translation>Find no Call History to restore.</translation>
    </message>
    <message>
        <source>IDS_MERGING_CALL_TO_DEVICE_DB</source>
        <translation>Merging Call History...</translation>
    </message>
</context>
<context>
    <name>ExportToFileThread</name>
    <message>
        <source>IDS_STARTING_EXPORT_CONTACTS_TO_FILE</source>
        <translation>Extracting Contacts now. Please wait...</translation>
    </message>
    <message>
        <source>Contacts:%1/%2</source>
        <translation>Contacts:%1/%2</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE</source>
        <translation>Successfully extracted %1 Contacts.</translation>
    </message>
</context>
<context>
    <name>CSVImport</name>
    <message>
        <source>IDS_CSV_NO_KNOWN_COLUMN_%1</source>
        <translation>No known column was found in the CSV file. Its first column titles are %1.</translation>
    </message>
</context>
<context>
    <name>ImportContactsToLocalThread</name>
    <message>
        <source>IDS_SKIPPED_%1_OF_%2_NAMELESS_CONTACTS</source>
        <translation>%1 of the %2 contacts in the file have no name and were not imported.</translation>
    </message>
</context>
<context>
    <name>ContactsPrinter</name>
    <message>
        <source>IDS_PRINT_CONTACTS</source>
        <translation>Print Contacts</translation>
    </message>
</context>
<context>
    <name>ExportMessagesThread</name>
    <message>
        <source>IDS_EXPORTING_MESSAGES_TO_FILE</source>
        <translation>Exporting Messages...</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_MMS</source>
        <translation>Successfully extracted %1 Messages.</translation>
    </message>
</context>
<context>
    <name>MMSPrinter</name>
    <message>
        <source>IDS_PRINT_MMS</source>
        <translation>Print Messages</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>IDS_EXTRACTING_MEDIA_FILES</source>
        <translation>Extracting Messages attachment now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_EXTRACT_%1_MEDIA_FILES_TO_%2</source>
        <translation>Successfully extracted %1 MMS attachment to %2.</translation>
    </message>
    <message>
        <source>IDS_EXPORTING_BOOKMARKS</source>
        <translation>Extracting Bookmarks now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_BOOKMARKS</source>
        <translation>Successfully extracted %1 Bookmarks.</translation>
    </message>
    <message>
        <source>IDS_EXPORTING_CALENDAR_ITEMS</source>
        <translation>Extracting Calendar events now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_CALENDAR_ITEMS</source>
        <translation>Successfully extracted %1 Calendar events.</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_CALLS</source>
        <translation>Successfully extracted %1 Call history.</translation>
    </message>
    <message>
        <source>IDS_EXPORTING_NOTES</source>
        <translation>Extracting Notes now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_EXPORT_%1_NOTES</source>
        <translation>Successfully extracted %1 Notes.</translation>
    </message>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_CALENDARS</source>
        <translation>Importing Calendars now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_NOTES</source>
        <translation>Importing Notes now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_IMPORTING_ITUNES_BACKUP_BOOKMARKS</source>
        <translation>Importing Bookmarks now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_LOADING_IOS_DEVICE_CALENDARS</source>
        <translation>Loading Calendars from iPhone...</translation>
    </message>
    <message>
        <source>IDS_DEFAULT_CALENDAR_NAME</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>IDS_LOADING_IOS_DEVICE_BOOKMARKS</source>
        <translation>Loading Bookmarks from iPhone...</translation>
    </message>
    <message>
        <source>IDS_LOADING_IOS_DEVICE_NOTES</source>
        <translation>Loading Notes from iPhone...</translation>
    </message>
    <message>
        <source>IDS_NO_CALENDARS_IN_DEVICE</source>
        <translation>No Calendar on iPhone. Please create one first.</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_CALENDAR_EVENTS_%1_MERGED_%2</source>
        <translation>Successfully restored %1 Calendar events with %2 merged.</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_CALENDAR_EVENTS_%1</source>
        <translation>Successfully restored %1 Calendar events to Device.</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_NOTES_%1_MERGED_%2</source>
        <translation>Successfully restored %1 Notes with %2 merged.</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_NOTES_%1</source>
        <translation>Successfully restored %1 Notes to Device.</translation>
    </message>
    <message>
        <source>IDS_MERGING_BOOKMARKS</source>
        <translation>Merging Bookmarks now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SENDING_BOOKMARKS_TO_DEVICE</source>
        <translation>Restoring Bookmarks to Device now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_%1_BOOKMARKS</source>
        <translation>Successfully restored %1 Bookmarks to Device.</translation>
    </message>
    <message>
        <source>IDS_BEFORE_LOAD_IOS_CONTACTS_TIPS</source>
        <translation>&lt;p&gt;&lt;b&gt;Notes:&lt;/b&gt;&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;1.&lt;/b&gt;  If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;2.&lt;/b&gt;  Turn off contacts Sync on your iPhone by 1)Settings-&amp;gt;Mail, Contacts, Calendars-&amp;gt;Account; 2) Settings-&amp;gt;iCloud&lt;/p&gt;&lt;p&gt;&lt;img src=":res/before-restore-contacts-1.jpg"/&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_FOUNDCONTACT_KEYWORD_%0</source>
        <translation>Find no contact with keyword %1.</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_CONTACTS</source>
        <translation>Backup Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_I2I</source>
        <translation>Transfer iPhone Contacts to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_DB2I</source>
        <translation>Transfer Contacts from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_EXPORT_CONTACTS</source>
        <translation>Extract Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_PRINT_CONTACTS</source>
        <translation>Print Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_NEW_CONTACT</source>
        <translation>Add Contact</translation>
    </message>
    <message>
        <source>IDS_MI_IMPORT</source>
        <translation>Import Contacts from file</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_CONTACTS</source>
        <translation>Delete Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_CONTACTS</source>
        <translation>Backup selected Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_I2I</source>
        <translation>Transfer selected Contacts to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_DB2I</source>
        <translation>Transfer selected Contacts from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_CONTACTS</source>
        <translation>Extract selected Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_PRINT</source>
        <translation>Print selected Contacts</translation>
    </message>
    <message>
        <source>IDS_MI_EDIT</source>
        <translation>Edit Contact</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Contacts</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_SEL_CONTACTS</source>
        <translation>Confirm to delete selected contacts?</translation>
    </message>
    <message>
        <source>IDS_DELETING_CONTACTS_FROM_IOS</source>
        <translation>Deleting Contacts from iPhone...</translation>
    </message>
    <message>
        <source>IDS_REMOVE_CONTACTS_SUC</source>
        <translation>Successfully deleted contacts.</translation>
    </message>
    <message>
        <source>IDS_PLEASE_SEL_CONTACTS_TO_DELETE_FROM_DEVICE</source>
        <translation>Please select Contacts to delete.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_CONTACTS</source>
        <translation>Confirm to delete all contacts?</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_CONTACTS_SUC</source>
        <translation>Successfully deleted all contacts.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_CONTACTS</source>
        <translation>Backing up Contacts now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_LOADING_CONTACTS_FROM_FILE</source>
        <translation>Importing Contacts from file...</translation>
    </message>
    <message>
        <source>IDS_FOUND_NO_CONTACTS_IN_THE_FILE</source>
        <translation>Found No Contact in file.</translation>
    </message>
    <message>
        <source>IDS_TRANSFERING_CONTACTS_TO_IOS</source>
        <translation>Transferring Contacts to iPhone now...</translation>
    </message>
    <message>
        <source>IDS_STARTING_EXPORT_CONTACTS_TO_FILE</source>
        <translation>Extracting Contacts now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SENGING_CHANGES_TO_IOS_DEVICE</source>
        <translation>Updating iPhone...</translation>
    </message>
    <message>
        <source>IDS_EDIT_CONTACT_%1</source>
        <translation>Edit Contact %1</translation>
    </message>
    <message>
        <source>IDS_NEW_CONTACT</source>
        <translation>Add New Contact</translation>
    </message>
    <message>
        <source>IDS_ENTER_FIRSTNAME_OR_LASTNAME</source>
        <translation>First name or Last name can't be blank.</translation>
    </message>
    <message>
        <source>IDS_CONTACT_NAME_%1_EXIST</source>
        <translation>Contact %1 has already existed.</translation>
    </message>
    <message>
        <source>IDS_CANCEL_EDIT_CONTACT_WILL_LOST_CHANGES_CONTINUE</source>
        <translation>Discard the editing?</translation>
    </message>
</context>
<context>
    <name>IOSRestoreContactsThread</name>
    <message>
        <source>IDS_SENDING_CONTACTS</source>
        <translation>Restoring Contacts to Device. Please wait...</translation>
    </message>
    <message>
        <source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS</source>
        <translation>Successfully restored %1 Contacts.</translation>
    </message>
    <message>
        <source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS_MERGED_%2</source>
        <translation>Successfully restored %1 Contacts with %2 merged.</translation>
    </message>
</context>
<context>
    <name>IOSDownloadAfcFilesThread</name>
    <message>
        <source>IDS_DOWNLOADING_FILES</source>
        <translation>Extracting files...</translation>
    </message>
    <message>
        <source>IDS_DOWNLOADING_FILE_%1</source>
        <translation>Extracting:%1...</translation>
    </message>
    <message>
        <source>IDS_SUC_DOWNLOAD_%1_FILES</source>
        <translation>Successfully extracted %1 files.</translation>
    </message>
    <message>
        <source>IDS_EXTRACTED_%1_OF_%2_FILES</source>
        <translation>Extracted %1 of %2 files. These could not be extracted:</translation>
    </message>
    <message>
        <source>IDS_AND_%1_MORE</source>
        <translation>and %1 more.</translation>
    </message>
</context>
<context>
    <name>IOSUploadAfcFilesThread</name>
    <message>
        <source>IDS_UPLOADING_FILE_%1</source>
        <translation>Transferring %1...</translation>
    </message>
    <message>
        <source>IDS_SUC_UPLOAD_%1_FILES_TO_IOS</source>
        <translation>Successfully transferred %1 files to iPhone.</translation>
    </message>
</context>
<context>
    <name>IOSLoadFilesSysThread</name>
    <message>
        <source>Loading:%1</source>
        <translation>Loading%1...</translation>
    </message>
</context>
<context>
    <name>CallHistoryMainForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Total: 0</source>
        <translation>Total: 0</translation>
    </message>
    <message>
        <source>IDS_LOADING_CALL_HISTORY</source>
        <translation>Loading Call history from iPhone...</translation>
    </message>
    <message>
        <source>Text Files(*.txt)</source>
        <translation>Text Files(*.txt)</translation>
    </message>
    <message>
        <source>CSV Files(*.csv)</source>
        <translation>CSV Files(*.csv)</translation>
    </message>
    <message>
        <source>IDS_RESTORING_CALLS_TO_IOS_DEVICE</source>
        <translation>Transferring Call history to iPhone...</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_%1_CALL_HISTORY_TO_IOS</source>
        <translation>Successfully restored %1 call history to iPhone.</translation>
    </message>
</context>
<context>
    <name>VoicemailMainForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Total: 0</source>
        <translation>Total: 0</translation>
    </message>
    <message>
        <source>Total:%1</source>
        <translation>Total:%1</translation>
    </message>
    <message>
        <source>IDS_LOADING_VOICEMAIL</source>
        <translation>Loading Voicemail from iPhone...</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_FIND_VOICEMAIL_%1</source>
        <translation>Can't find %1.</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_VOICEMAILS</source>
        <translation>Extracting Voicemail now. Please wait...</translation>
    </message>
    <message>
        <source>SUC_EXPORT_%1_FILES</source>
        <translation>Successfully extracted %1 Voicemail.</translation>
    </message>
    <message>
        <source>IDS_EXPORT_VOICEMAIL</source>
        <translation>Extract Voicemail</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_VOICEMAILS</source>
        <translation>Extract Voicemail</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>IDS_IPHONE_CONNECT_NOTE_PASSCODE_WHEN_RESTORE</source>
        <translation>Notes:&lt;br/&gt;1) If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;br/&gt;
2) Please make sure that &quot;iCloud Backup&quot; is turned off on your iPhone.&lt;br/&gt;
3) &quot;Find My iPhone&quot; must be disabled before restoring (&lt;a href=&quot;%1&quot;&gt;detail&lt;/a&gt;).</translation>
    </message>
    <message>
        <source>IDS_BACKUPING_IOS_DEVICE</source>
        <translation>Backing up iPhone data...</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_TOOLBAR_MMS_I2I</source>
        <translation>Transfer iPhone Messages to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_HANDLE_MMS_I2I</source>
        <translation>Transfer Messages with this contact to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_SEL_MMS_I2I</source>
        <translation>Transfer selected Messages to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_TOOLBAR_MMS_DB2I</source>
        <translation>Transfer Messages from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_HANDLE_MMS_DB2I</source>
        <translation>Transfer Messages with this contact from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_SEL_MMS_DB2I</source>
        <translation>Transfer selected Messages from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_RESTORE_IOS_TIPS_FIND_MY_IPHONE_MUST_OFF</source>
        <translation>Note:&lt;br/&gt;1. If your iPhone is protected by a passcode, unlock it with the passcode first.&lt;br/&gt;2. iCloud Backup must be turned off on your iPhone.&lt;br/&gt;3. Find My iPhone must be disabled before restoring (&lt;a href="%1"&gt;detail&lt;/a&gt;).</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_%1_MESSAGES_TO_IOS_%2_UNKNOWN_NUMBER</source>
        <translation>Successfully recovered %1 messages to iPhone. %2 messages with unknown contact info can't be recovered. Please right click the messages to set contact info to try again.</translation>
    </message>
    <message>
        <source>IDS_SUC_RESTORE_%1_MESSAGES_TO_IOS</source>
        <translation>Successfully recovered %1 messages to iPhone.</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_TARGET_IS_VIRTUAL_%1</source>
        <translation>%1 is a virtual device. Messages can only be transferred to a connected iPhone.</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_TARGET_NOT_CONNECTED_%1</source>
        <translation>%1 is not connected any more. Connect it and try again.</translation>
    </message>
</context>
<context>
    <name>SMSMainForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Total: 0</source>
        <translation>Total: 0</translation>
    </message>
    <message>
        <source>Total: %1</source>
        <translation>Total: %1</translation>
    </message>
    <message>
        <source>IDS_ALL_MMS</source>
        <translation>All Messages</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_FOUND_AND_SMS</source>
        <translation>Can't find any Message.</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_FOUNDSMS_KEYWORD_%0</source>
        <translation>Find no Message with keyword %1.</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_FOUNDCONTACT_KEYWORD_%0</source>
        <translation>Find no contact with keyword %1.</translation>
    </message>
    <message>
        <source>IDS_LOADING_MESSAGES</source>
        <translation>Loading Messages...</translation>
    </message>
    <message>
        <source>IDS_SAVE_ATTACHMENT</source>
        <translation>Save Attachment</translation>
    </message>
    <message>
        <source>IDS_SAVE_ATTACHMENT_SUC</source>
        <translation>Attachment saved successfully.</translation>
    </message>
    <message>
        <source>IDS_SAVE_ATTACHMENT_FILE_ERROR</source>
        <translation>Failed to save attachment.</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_TOOLBAR_MMS</source>
        <translation>Backup Messages</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_HANDLE_MMS</source>
        <translation>Backup Messages with this contact</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_SEL_MMS</source>
        <translation>Backup selected Messages</translation>
    </message>
    <message>
        <source>IDS_MI_EXTRACT_TOOLBAR_MMS_MEDIA_FILES</source>
        <translation>Extract attachment from Messages</translation>
    </message>
    <message>
        <source>IDS_MI_EXTRACT_HANDLE_MMS_MEDIA_FILES</source>
        <translation>Extract attachment from Messages with this contact</translation>
    </message>
    <message>
        <source>IDS_MI_EXTRACT_SEL_MMS_MEDIA_FILES</source>
        <translation>Extract attachment from selected Messages</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_TOOLBAR_MMS</source>
        <translation>Export Messages to file</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_HANDLE_MMS</source>
        <translation>Export Messages with this contact to file</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_SEL_MMS</source>
        <translation>Export selected Messages to file</translation>
    </message>
    <message>
        <source>IDS_MI_PRINT_TOOLBAR_MMS</source>
        <translation>Print Messages</translation>
    </message>
    <message>
        <source>IDS_MI_PRINT_HANDLE_MMS</source>
        <translation>Print Messages with this contact</translation>
    </message>
    <message>
        <source>IDS_MI_PRINT_SEL_MMS</source>
        <translation>Print selected Messages</translation>
    </message>
    <message>
        <source>IDS_MI_DEL_TOOLBAR_MMS</source>
        <translation>Delete Messages</translation>
    </message>
    <message>
        <source>IDS_MI_DEL_HANDLE_MMS</source>
        <translation>Delete Messages with this contact</translation>
    </message>
    <message>
        <source>IDS_MI_DEL_SEL_MMS</source>
        <translation>Delete selected Messages</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_MMS</source>
        <translation>Backing up Messages now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TITLE_SEL_OUTPUT_FOLDER_EXTRACT_MEDIA_FILES</source>
        <translation>Please select Save Path for media files.</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXTRACT_MEDIA_FILES</source>
        <translation>Extracting media files now...</translation>
    </message>
    <message>
        <source>IDS_SEL_EXPORT_MMS_PATH</source>
        <translation>Please select Save Path for messages.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_SEL_MMS</source>
        <translation>Confirm to delete selected messages?</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_HANDEL_MMS</source>
        <translation>Confirm to delete Messages with this contact?</translation>
    </message>
    <message>
        <source>IDS_DELETE_ALL_MMS</source>
        <translation>Confirm to delete all Messages?</translation>
    </message>
    <message>
        <source>IDS_DELETE_ALL_MMS_FAIL</source>
        <translation>Failed to delete all Messages.</translation>
    </message>
    <message>
        <source>IDS_DELETE_ALL_MMS_SUC</source>
        <translation>Successfully deleted all Messages.</translation>
    </message>
    <message>
        <source>Text Files(*.txt)</source>
        <translation>Text Files(*.txt)</translation>
    </message>
    <message>
        <source>CSV Files(*.csv)</source>
        <translation>CSV Files(*.csv)</translation>
    </message>
    <message>
        <source>PDF Files(*.pdf)</source>
        <translation>PDF Files(*.pdf)</translation>
    </message>
    <message>
        <source>HTML Files(*.html)</source>
        <translation>HTML Files(*.html)</translation>
    </message>
</context>
<context>
    <name>FileSysMainForm</name>
    <message>
        <source>IDS_EXPORT_FILES</source>
        <translation>Extract Files</translation>
    </message>
    <message>
        <source>IDS_IMPORT_FILES</source>
        <translation>Import Files</translation>
    </message>
    <message>
        <source>IDS_DELETE_FILES</source>
        <translation>Delete Files</translation>
    </message>
    <message>
        <source>IDS_CAN_EXPORT_FILE_DIR_%1</source>
        <translation>Can&apos;t export files from folder %1. Please choose a subfolder to try again.</translation>
    </message>
    <message>
        <source>IDS_CANNOT_EXPORT_FILE_%1_TOGETHER</source>
        <translation>The file %1 can&apos;t be extracted together.</translation>
    </message>
    <message>
        <source>IDS_LOADING_FILES_SCHEMA</source>
        <translation>Loading files...</translation>
    </message>
    <message>
        <source>IDS_DOWNLOADING_FILES</source>
        <translation>Extracting files...</translation>
    </message>
    <message>
        <source>IDS_PLEASE_SEL_FOLDER_TO_UPLOAD</source>
        <translation>Please select a target directory on device.</translation>
    </message>
    <message>
        <source>IDS_CANT_IMPORT_FILES_TO_DIR_%1</source>
        <translation>You can&apos;t import files into file directory %1.</translation>
    </message>
    <message>
        <source>IDS_TITLE_UPLOAD_FILES_TO_IOS</source>
        <translation>Transferring files to iPhone...</translation>
    </message>
    <message>
        <source>IDS_NO_FILES_TO_DELETE</source>
        <translation>Found no file to delete.</translation>
    </message>
    <message>
        <source>IDS_CAN_NOT_DEL_FILE_%1</source>
        <translation>Can&apos;t delete file %1.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_TO_DELETE_SEL_FILES</source>
        <translation>Confirm to delete selected files?</translation>
    </message>
    <message>
        <source>IDS_DELETE_FILES_SUC</source>
        <translation>Successfully deleted files.</translation>
    </message>
</context>
<context>
    <name>MusicMainForm</name>
    <message>
        <source>IDS_TRANSFER_TOOLBAR_MUSIC_I2I</source>
        <translation>Transfer iPhone Music to other iPhone</translation>
    </message>
    <message>
        <source>IDS_EXPORT_TOOLBAR_MUSIC</source>
        <translation>Extract Music</translation>
    </message>
    <message>
        <source>IDS_EXPORT_TOOLBAR_RINGTONE</source>
        <translation>Extract Ringtones</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_SEL_MUSIC_I2I</source>
        <translation>Transfer selected Songs to other iPhone</translation>
    </message>
    <message>
        <source>IDS_EXPORT_SEL_MUSIC</source>
        <translation>Extract selected Songs</translation>
    </message>
    <message>
        <source>IDS_EXPORT_SEL_RINGTONE</source>
        <translation>Extract selected Ringtones</translation>
    </message>
    <message>
        <source>NOT_SUPPORT_MUSIC_TO_IOS_EXPORT_USE_ITUNES</source>
        <translation>Currently can&apos;t directly transfer Music to iPhone. Please extract Music files to computer first and then use iTunes to sync to iPhone.</translation>
    </message>
    <message>
        <source>NOT_SUPPORT_PHOTOS_TO_IOS_EXPORT_USE_ITUNES</source>
        <translation>Currently can&apos;t directly transfer Photos and Videos to iPhone. Please extract them to computer first and then use iTunes to sync to iPhone.</translation>
    </message>
</context>
<context>
    <name>RecordingMainForm</name>
    <message>
        <source>IDS_EXPORT_RECORDINGS</source>
        <translation>Extract Recording</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_RECORDINGS</source>
        <translation>Extract Recording</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_RECORDINGS</source>
        <translation>Extracting Recording now. Please wait...</translation>
    </message>
</context>
<context>
    <name>BookmarksMainForm</name>
    <message>
        <source>IDS_BEFORE_LOAD_IOS_BOOKMARKS_TIPS</source>
        <translation>&lt;p&gt;&lt;b&gt;Notes:&lt;/b&gt;&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;1.&lt;/b&gt;  If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;2.&lt;/b&gt;  Turn off Safari Sync on your iPhone by 1)Settings-&amp;gt;Mail, Contacts, Calendars-&amp;gt;Account; 2) Settings-&amp;gt;iCloud&lt;/p&gt;&lt;p&gt;&lt;img src=":res/before-restore-bookmarks.jpg"/&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_BOOKMARKS</source>
        <translation>Confirm to delete selected Bookmarks?</translation>
    </message>
    <message>
        <source>IDS_DEL_BOOKMARKS_SUC</source>
        <translation>Successfully deleted Bookmarks.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_BOOKMARKS</source>
        <translation>Confirm to delete all Bookmarks?</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_BOOKMARKS_SUC</source>
        <translation>Successfully deleted all Bookmarks.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_BOOKMARKS</source>
        <translation>Backing up Bookmarks now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_BOOKMARKS</source>
        <translation>Extracting Bookmarks now.Please wait...</translation>
    </message>
    <message>
        <source>IDS_TRANSFERING_BOOKMARKS_TO_IOS</source>
        <translation>Transferring Bookmarks to iPhone...</translation>
    </message>
    <message>
        <source>IDS_CANNOT_FIND_BOOKMARKS_KW_%1</source>
        <translation>Find no Bookmarks with keyword %1.</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_BOOKMARKS</source>
        <translation>Backup Bookmarks</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_EXPORT_BOOKMARKS</source>
        <translation>Extract Bookmarks</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_BOOKMARKS</source>
        <translation>Delete Bookmarks</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_BOOKMARKS</source>
        <translation>Backup selected Bookmarks</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_BOOKMARKS</source>
        <translation>Extract selected Bookmarks</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_I2I</source>
        <translation>Transfer iPhone Bookmarks to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_DB2I</source>
        <translation>Transfer Bookmarks from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_I2I</source>
        <translation>Transfer selected Bookmarks to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_DB2I</source>
        <translation>Transfer selected Bookmarks from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Bookmarks</translation>
    </message>
</context>
<context>
    <name>CalendarMainForm</name>
    <message>
        <source>IDS_BEFORE_LOAD_IOS_CALENDARS_TIPS</source>
        <translation>&lt;p&gt;&lt;b&gt;Notes:&lt;/b&gt;&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;1.&lt;/b&gt;  If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;2.&lt;/b&gt;  Turn off contacts Sync on your iPhone by 1)Settings-&amp;gt;Mail, Contacts, Calendars-&amp;gt;Account; 2) Settings-&amp;gt;iCloud&lt;/p&gt;&lt;p&gt;&lt;img src=":res/before-restore-calendars.jpg"/&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_CALENDAR_EVENTS</source>
        <translation>Confirm to delete selected Calendar events?</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_CALENDAR_EVENTS</source>
        <translation>Confirm to delete all Calendar events?</translation>
    </message>
    <message>
        <source>IDS_DEL_CALENDAR_SUC</source>
        <translation>Successfully deleted Calendar events.</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_CALENDAR_EVENTS_SUC</source>
        <translation>Successfully deleted all Calendar events.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_CALENDARS</source>
        <translation>Backing up Calendar events now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_CALENDAR_ITEMS</source>
        <translation>Extracting Calendar events now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TRANSFERING_CALENDAR_EVENTS_TO_IOS</source>
        <translation>Transferring Calendar events to iPhone...</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_CALENDAR_EVENTS</source>
        <translation>Backup Calendar events</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_EXPORT_CALENDAR_EVENTS</source>
        <translation>Extract Calendar events</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_CALENDAR_EVENTS</source>
        <translation>Delete Calendar events</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_CALENDAR_EVENTS</source>
        <translation>Backup selected Calendar events</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_CALENDAR_EVENTS</source>
        <translation>Extract selected Calendar events</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_I2I</source>
        <translation>Transfer iPhone Calendar events to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_DB2I</source>
        <translation>Transfer Calendar events from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_I2I</source>
        <translation>Transfer selected Calendar events to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_DB2I</source>
        <translation>Transfer selected Calendar events from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Calendar events</translation>
    </message>
</context>
<context>
    <name>NotesMainForm</name>
    <message>
        <source>IDS_BEFORE_LOAD_IOS_NOTES_TIPS</source>
        <translation>&lt;p&gt;&lt;b&gt;Notes:&lt;/b&gt;&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;1.&lt;/b&gt;  If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;/p&gt;&lt;p style="white-space:nowrap"&gt;&lt;b&gt;2.&lt;/b&gt;  Turn off notes Sync on your iPhone by 1)Settings-&amp;gt;Mail, Contacts, Calendars-&amp;gt;Account; 2) Settings-&amp;gt;iCloud&lt;/p&gt;&lt;p&gt;&lt;img src=":res/before-restore-notes.jpg"/&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_NOTES</source>
        <translation>Confirm to delete selected Notes?</translation>
    </message>
    <message>
        <source>IDS_DEL_NOTES_SUC</source>
        <translation>Successfully deleted Notes.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_NOTES</source>
        <translation>Confirm to delete all Notes?</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_NOTES_SUC</source>
        <translation>Successfully deleted all Notes.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_NOTES</source>
        <translation>Backing up Notes now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_NOTES</source>
        <translation>Extracting Notes now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_TRANSFERING_NOTES_TO_IOS</source>
        <translation>Transferring Notes to iPhone...</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_NOTES</source>
        <translation>Backup Notes</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_EXPORT_NOTES</source>
        <translation>Extract Notes</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_NOTES</source>
        <translation>Delete Notes</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_NOTES</source>
        <translation>Backup selected Notes</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_NOTES</source>
        <translation>Extract Notes</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_I2I</source>
        <translation>Transfer iPhone Notes to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_DB2I</source>
        <translation>Transfer Notes from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_I2I</source>
        <translation>Transfer selected Notes to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_DB2I</source>
        <translation>Transfer selected Notes from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Notes</translation>
    </message>
</context>
<context>
    <name>CallHistoryMainForm</name>
    <message>
        <source>IDS_CONFIRM_DEL_SEL_CALLS</source>
        <translation>Confirm to delete selected Call History?</translation>
    </message>
    <message>
        <source>IDS_DEL_SEL_CALLS_SUC</source>
        <translation>Successfully deleted selected Call History.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_CALLS</source>
        <translation>Confirm to delete all Call History?</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_CALLS_SUC</source>
        <translation>Successfully deleted all Call History.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_CALLS</source>
        <translation>Backing up Call History...</translation>
    </message>
    <message>
        <source>IDS_TITLE_EXPORT_CALL_HISTORIES</source>
        <translation>Extracting Call History now. Please wait...</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_CALLS</source>
        <translation>Backup Call history</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_EXPORT_CALLS</source>
        <translation>Extract Call history</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_CALLS</source>
        <translation>Delete Call history</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_CALLS</source>
        <translation>Backup selected Call history</translation>
    </message>
    <message>
        <source>IDS_MI_EXPORT_CALLS</source>
        <translation>Extract selected Call history</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_I2I</source>
        <translation>Transfer iPhone Call history to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_TRANSFER_DB2I</source>
        <translation>Transfer Call history from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_I2I</source>
        <translation>Transfer selected Call history to other iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_TRANSFER_DB2I</source>
        <translation>Transfer selected Call history from Database to iPhone</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Call history</translation>
    </message>
</context>
<context>
    <name>PlaylistMainForm</name>
    <message>
        <source>IDS_CONFIRM_DEL_SEL_PLAYLISTS</source>
        <translation>Confirm to delete selected Playlist?</translation>
    </message>
    <message>
        <source>IDS_DEL_SEL_PLAYLISTS_SUC</source>
        <translation>Successfully deleted selected Playlist.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_DEL_ALL_PLAYLISTS</source>
        <translation>Confirm to delete all Playlist?</translation>
    </message>
    <message>
        <source>IDS_DEL_ALL_PLAYLISTS_SUC</source>
        <translation>Successfully deleted all Playlist.</translation>
    </message>
    <message>
        <source>IDS_TITLE_BACKUPING_PLAYLISTS</source>
        <translation>Backing up Playlist...</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_BACKUP_PLAYLISTS</source>
        <translation>Backup Playlist</translation>
    </message>
    <message>
        <source>IDS_MI_TOOLBAR_DELETE_PLAYLISTS</source>
        <translation>Delete Playlist</translation>
    </message>
    <message>
        <source>IDS_MI_BACKUP_PLAYLISTS</source>
        <translation>Backup selected Playlist</translation>
    </message>
    <message>
        <source>IDS_MI_DELETE</source>
        <translation>Delete selected Playlist</translation>
    </message>
</context>
<context>
    <name>VoicemailMainForm</name>
    <message>
        <source>SUC_EXPORT_%1_FILES</source>
        <translation>Successfully extracted %1 Voicemail.</translation>
    </message>
</context>
<context>
    <name>PhotosMainForm</name>
    <message>
        <source>NOT_SUPPORT_PHOTOS_TO_IOS_EXPORT_USE_ITUNES</source>
        <translation>Currently can&apos;t directly transfer Photos and Videos to iPhone. Please extract them to computer first and then use iTunes to sync to iPhone.</translation>
    </message>
    <message>
        <source>IDS_LOADING_IOS_IMAGES</source>
        <translation>Loading Photos from iPhone...</translation>
    </message>
    <message>
        <source>IDS_LOADING_IOS_VIDEOS</source>
        <translation>Loading Videos from iPhone...</translation>
    </message>
    <message>
        <source>IDS_ALL_PHOTOS</source>
        <translation>All Photos</translation>
    </message>
    <message>
        <source>IDS_ALL_VIDEOS</source>
        <translation>All Videos</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_TOOLBAR_IMAGES_I2I</source>
        <translation>Transfer iPhone Photos to other iPhone</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_TOOLBAR_VIDEOS_I2I</source>
        <translation>Transfer iPhone Videos to other iPhone</translation>
    </message>
    <message>
        <source>IDS_EXPORT_TOOLBAR_IMAGES</source>
        <translation>Extract Photos</translation>
    </message>
    <message>
        <source>IDS_EXPORT_TOOLBAR_VIDEOS</source>
        <translation>Extract Videos</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_SEL_IMAGES_I2I</source>
        <translation>Transfer selected Photos to other iPhone</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_SEL_VIDEOS_I2I</source>
        <translation>Transfer selected Videos to other iPhone</translation>
    </message>
    <message>
        <source>IDS_EXPORT_SEL_IMAGES</source>
        <translation>Extract selected Photos</translation>
    </message>
    <message>
        <source>IDS_EXPORT_SEL_VIDEOS</source>
        <translation>Extract selected Videos</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_BUCKET_IMAGES_I2I</source>
        <translation>Transfer iPhone Photos in Album to other iPhone</translation>
    </message>
    <message>
        <source>IDS_TRANSFER_BUCKET_VIDEOS_I2I</source>
        <translation>Transfer iPhone Videos in Album to other iPhone</translation>
    </message>
    <message>
        <source>IDS_EXPORT_BUCKET_IMAGES</source>
        <translation>Extract Photos from Album</translation>
    </message>
    <message>
        <source>IDS_EXPORT_BUCKET_VIDEOS</source>
        <translation>Extract Videos from Album</translation>
    </message>
    <message>
        <source>IDS_DOWNLOADING_FILES</source>
        <translation>Extracting...</translation>
    </message>
    <message>
        <source>Total:%1</source>
        <translation>Total:%1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
</TS>
