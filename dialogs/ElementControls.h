#pragma once

#include <QString>

#include <initializer_list>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// Controls of the element property dialogs, each named after its template id (object name) so
// that tests and the view find it by that id.
namespace element_controls {

// A read-only edit looks it (MarkReadOnly).
QLineEdit* NewEdit(QWidget* parent, int id, bool readOnly = false);
// Makes `edit` read-only and look so: its background is the dialog's, as a field that shows a value
// and takes no typing, apart from the white of the fields that take it.
void MarkReadOnly(QLineEdit* edit);
// A drop-down list (its edit part read-only) of the items in code order: index = code.
QComboBox* NewCombo(QWidget* parent, int id, std::initializer_list<const char16_t*> items);
// The ten road classes of links and segments (index = type code 0..9).
QComboBox* NewRoadClassCombo(QWidget* parent, int id);
// The ten pavement kinds of segments (index = surface code 0..9).
QComboBox* NewSurfaceCombo(QWidget* parent, int id);
QPushButton* NewButton(QWidget* parent, int id, const QString& text);
// Selects the item without the selection-change handler running; an index outside the items
// leaves none selected.
void SelectItem(QComboBox* combo, int index);

// A world coordinate or a time as a whole number, truncated toward zero (-3.9 -> -3); what lies
// beyond the int range is held at its end, and a NaN gives 0.
int TruncateToInt(double value);

}  // namespace element_controls
