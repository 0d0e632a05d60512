#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Asks for one free text. The caller sets the caption, the prompt and optionally the text, runs
// the dialog and reads the text after OK. Controls: the prompt (static 1255) and the edit (1101).
class CDlgTextInput : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgTextInput(QWidget* parent = nullptr);

  QString m_strText;
  QString m_strCaption = QStringLiteral("信息输入");
  QString m_strPrompt = QStringLiteral("请输入信息：");

  void SetCaption(const QString& caption) { m_strCaption = caption; }
  void SetPrompt(const QString& prompt) { m_strPrompt = prompt; }
  void SetText(const QString& text) { m_strText = text; }
  const QString& GetText() const { return m_strText; }

  // The text goes into the edit and the caption and the prompt onto the window before it shows.
  int exec() override;
  void accept() override;

 private:
  void OnInitDialog();

  QLabel* prompt_ = nullptr;
  QLineEdit* edit_ = nullptr;
};
