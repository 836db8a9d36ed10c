#pragma once

#include <QObject>

class QLineEdit;

// Lets a file dragged from a file manager name itself in a file-name edit box: a drop of local
// file URLs replaces the box's text with the first file's path. Anything else is dropped as Qt
// drops it. Nothing is loaded or saved by the drop.
class FileNameDrop : public QObject
{
public:
    explicit FileNameDrop(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
