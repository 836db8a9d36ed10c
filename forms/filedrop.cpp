#include "filedrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {

QString firstLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

FileNameDrop::FileNameDrop(QLineEdit *edit) : QObject(edit)
{
    edit->installEventFilter(this);
}

bool FileNameDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (firstLocalFile(drag->mimeData()).isEmpty())
            return false;
        // The whole text is replaced, so no insertion point follows the mouse.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = firstLocalFile(drop->mimeData());
        if (path.isEmpty())
            return false;
        auto *edit = static_cast<QLineEdit *>(watched);
        // As typed over a selection, so that Ctrl+Z brings the old name back.
        edit->selectAll();
        edit->insert(path);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}
