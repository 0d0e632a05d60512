#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QListWidget;

// Lets the user pick one id out of several candidates (the network's picking, when several nodes
// or segments lie under the cursor). The list box 1085 shows the ids in the caller's order; the
// caption is "节点选择" for the kind text "node", "节段选择" otherwise. The chosen id is -1 until an
// item is selected; a double click chooses and confirms.
class CDlgElementChoice : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgElementChoice(QWidget* parent = nullptr);

  void SetCandidates(std::vector<int> ids) { candidates_ = std::move(ids); }
  void SetCaption(const QString& kind) { kind_ = kind; }
  int GetChoice() const { return choice_; }

  int exec() override;

 private slots:
  void OnSelchangeList();
  void OnDblclkList();

 private:
  void OnInitDialog();

  QString kind_;
  int choice_ = -1;
  std::vector<int> candidates_;
  QListWidget* list_ = nullptr;
};
