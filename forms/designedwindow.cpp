#include "designedwindow.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

// The frame is the window manager's and is known only once the window is mapped; the first
// time it shows, the client area shrinks so that frame and all take the designed size.
class FrameFit : public QObject
{
public:
    FrameFit(QWidget *window, const QRect &outer) : QObject(window), m_outer(outer) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        const auto type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) {
            const QSize frame = window->frameGeometry().size() - window->size();
            if ((frame.width() > 0 || frame.height() > 0) && window->isVisible()) {
                window->removeEventFilter(this);
                window->resize(m_outer.size() - frame);
                window->move(m_outer.topLeft());
                deleteLater();
            }
        }
        return false;
    }

private:
    QRect m_outer;
};

} // namespace

void setUpDesignedWindow(QWidget *window)
{
    // Designer keeps font sizes in points; the design asks for an 11-pixel character height.
    QFont font = window->font();
    font.setPixelSize(11);
    window->setFont(font);

    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);

    for (QLabel *label : window->findChildren<QLabel *>())
        label->adjustSize();

    const QRect outer = window->property("designedGeometry").toRect();
    window->move(outer.topLeft());
    window->resize(outer.size()); // without a window manager there is no frame
    window->installEventFilter(new FrameFit(window, outer));
}
