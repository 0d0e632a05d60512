#pragma once

#include <QListWidget>
#include <QString>

// A list box whose horizontal extent follows its widest item, so that a line wider than the box
// can be scrolled to: adding or inserting widens the extent when the new item is wider, deleting
// and listing a folder set it to the widest remaining item, emptying sets it to 0. An item's width
// is its text width in the box's font plus the font's average character width. Each operation
// gives what the plain list operation gives: the new item's index or -1 (-1 also for an index
// out of range), or the number of items left. A line added at the end is scrolled into view
// unless the box was scrolled up from its last line.
class CHorzExtentListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CHorzExtentListBox(QWidget* parent = nullptr);

  int AddString(const QString& text);
  int InsertString(int index, const QString& text);
  int DeleteString(int index);
  void ResetContent();
  // Adds the names of the entries of a folder matching a pattern such as "/data/*.dat": files,
  // plus subfolders as "[name]" with kDirectories, or subfolders alone with kExclusive as well.
  // Gives the index of the last name added, or -1 when the folder cannot be read.
  static constexpr unsigned kDirectories = 0x0010;
  static constexpr unsigned kExclusive = 0x8000;
  int Dir(unsigned attributes, const QString& pattern);

  int HorizontalExtent() const { return extent_; }

  // Wrapping: a line wider than the box breaks into as many lines as the box's width needs (at
  // word boundaries where it has any, anywhere else) and the box follows its own width, instead of
  // scrolling sideways. The extent is kept all the same. The control panel's log wraps.
  void SetWrapping(bool wrap);
  bool IsWrapping() const { return wrapping_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int ItemWidth(const QString& text) const;
  // The box shows its last line (or has nothing to scroll).
  bool AtBottom();
  int WidestItem() const;
  void SetHorizontalExtent(int extent);

  int extent_ = 0;
  bool wrapping_ = false;
};
