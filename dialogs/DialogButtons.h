#pragma once

class QDialog;
class QDialogButtonBox;

// The dialogs' "确定" button, and "取消" unless `withCancel` is off, wired to the dialog's accept
// and reject; the caller puts the box in its layout.
QDialogButtonBox* CreateDialogButtons(QDialog* dialog, bool withCancel = true);
