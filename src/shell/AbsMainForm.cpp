#include "AbsMainForm.h"

AbsMainForm::AbsMainForm(QWidget* parent)
    : QWidget(parent)
{
}

AbsMainForm::~AbsMainForm() = default;
