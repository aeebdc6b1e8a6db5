// Adding and editing a contact on the contacts page.
#include "ContactsMainForm.h"

void ContactsMainForm::editContact(pim::_Contact&) {}
