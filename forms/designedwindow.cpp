#include "designedwindow.h"

#include "windowroles.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

// What can only be done once the window is on screen, done then and once.
class DesignFit : public QObject
{
public:
    DesignFit(QWidget *window, const QRect &outer) : QObject(window), m_outer(outer) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::UpdateRequest:
            // Sizing a label needs its font, which Qt loads for the first paint anyway; sized
            // here, just before that paint, the window is not held back before it is mapped.
            if (!m_labelsFitted) {
                for (QLabel *label : window->findChildren<QLabel *>())
                    label->adjustSize();
                m_labelsFitted = true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            // The frame is the window manager's and is known only once the window is mapped:
            // then the client area shrinks so that frame and all take the designed size.
            if (!m_frameFitted && window->isVisible()) {
                const QSize frame = window->frameGeometry().size() - window->size();
                if (frame.width() > 0 || frame.height() > 0) {
                    m_frameFitted = true;
                    window->resize(m_outer.size() - frame);
                    window->move(m_outer.topLeft());
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QRect m_outer;
    bool m_labelsFitted = false;
    bool m_frameFitted = false;
};

} // namespace

QFont designedFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void setUpDesignedWindow(QWidget *window)
{
    installWindowRoles();
    // Designer keeps font sizes in points only; the family comes from the form.
    QFont font = window->font();
    font.setPixelSize(designedFont().pixelSize());
    window->setFont(font);

    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);

    const QRect outer = window->property("designedGeometry").toRect();
    window->move(outer.topLeft());
    window->resize(outer.size()); // without a window manager there is no frame
    window->installEventFilter(new DesignFit(window, outer));
}
