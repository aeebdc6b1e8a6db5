// The contacts page's writes to a connected device: transfers and changes sent through the
// device's sync service.
#include "ContactsMainForm.h"

#include "MessageBoxes.h"

bool ContactsMainForm::sendToDevice(const QString&, const pim::_Contact*, const QList<_EntityChange>&,
                                    const QList<pim::_Contact>&)
{
    // Nothing may be committed to the cache that the device did not take.
    showErrorMessage(tr("IDS_DEVICE_CONTACT_WRITES_UNAVAILABLE"));
    return false;
}

void ContactsMainForm::transferContacts(const QList<pim::_Contact>&)
{
    showErrorMessage(tr("IDS_DEVICE_CONTACT_WRITES_UNAVAILABLE"));
}

void ContactsMainForm::miImport() {}
