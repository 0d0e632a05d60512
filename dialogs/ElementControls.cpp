/*
 * Builds the edits, drop-down lists and buttons of the property dialogs, each owned by the parent
 * passed in. The two fixed lists go through NewCombo, so reordering their texts would change the
 * code each one stands for.
 */
#include "dialogs/ElementControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>

#include <climits>
#include <cmath>

namespace element_controls {

QLineEdit* NewEdit(QWidget* parent, int id, bool readOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  if (readOnly) MarkReadOnly(edit);
  return edit;
}

void MarkReadOnly(QLineEdit* edit) {
  edit->setReadOnly(true);
  QPalette palette = edit->palette();
  // All three groups are set, else the background would change when the window loses focus or the
  // edit is disabled.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
  edit->setPalette(palette);
}

QComboBox* NewCombo(QWidget* parent, int id, std::initializer_list<const char16_t*> items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  combo->setEditable(false);
  for (const char16_t* item : items) combo->addItem(QString::fromUtf16(item));
  return combo;
}

QComboBox* NewRoadClassCombo(QWidget* parent, int id) {
  return NewCombo(parent, id,
                  {u"高速公路主线", u"入口匝道", u"出口匝道", u"高速公路交织区", u"城市快速路", u"城市主干道",
                   u"城市次干道", u"辅路", u"支路", u"公路"});
}

QComboBox* NewSurfaceCombo(QWidget* parent, int id) {
  return NewCombo(parent, id,
                  {u"沥青路面", u"混凝土路面", u"带坑的混凝土路面", u"钢桥", u"混凝土桥", u"沥青覆盖的桥", u"木桥",
                   u"砂砾路", u"泥土路", u"其它路面"});
}

QPushButton* NewButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  // Push buttons in a QDialog are auto-default otherwise, and Enter in an edit could press this
  // one.
  button->setAutoDefault(false);
  return button;
}

void SelectItem(QComboBox* combo, int index) {
  const QSignalBlocker quiet(combo);
  // With ten items, 9 selects the last one and 10 gives -1, no selection.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int TruncateToInt(double value) {
  // Casting a NaN or an out-of-range double to int is undefined, so both are handled before the
  // cast: 3e9 gives INT_MAX.
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (whole >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(whole);
}

}  // namespace element_controls
