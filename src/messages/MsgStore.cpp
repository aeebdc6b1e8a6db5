/*
 * Frees every record a store owns; hands out new empty stores.
 */
#include "MsgStore.h"

_MsgStore::~_MsgStore()
{
    qDeleteAll(attachments);
    qDeleteAll(messages);
    qDeleteAll(handles);
    qDeleteAll(chats);
}

MsgStorePtr newMsgStore()
{
    return MsgStorePtr(new _MsgStore);
}
