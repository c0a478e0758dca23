// Draws the VM list's pictures into resources/vmlist once; the PNGs are committed, this program is kept to
// redraw them. Build and run by hand:
//   g++ -std=c++20 -fPIC vmlist_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/vmlist_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/vmlist_pictures resources/vmlist

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A family's marking on the OS icons: one letter drawn in white over the family colour, used as a
// whole face colour when the VM is on.
struct Family
{
    // Latin-1 text holding one character in every entry shown, centred on the small screen's face.
    const char* letter;
    QColor colour;
};

// In the order of the OS image index: Windows, Ubuntu, CentOS, SUSE, Debian, Red Hat, FreeBSD, CoreOS,
// Gentoo, anything else.
const Family families[] = {
    {"W", QColor(0, 120, 215)}, {"U", QColor(233, 84, 32)},   {"C", QColor(147, 38, 143)}, {"S", QColor(48, 186, 120)},
    {"D", QColor(215, 10, 83)}, {"R", QColor(204, 0, 0)},     {"F", QColor(171, 43, 40)},  {"O", QColor(83, 164, 208)},
    {"G", QColor(84, 72, 122)}, {"?", QColor(110, 110, 110)},
};

// Every picture except the background starts from this fully transparent square, so whatever is
// left unpainted stays see-through in the saved PNG.
QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Draws a 20-pixel monitor: a rounded face of 17 by 13 with a two-part stand below, edges and
// stand one step darker than the face. A powered-off VM gets a grey face, so the letter stays but
// the family colour goes.
QImage osIcon(const Family& family, bool poweredOff)
{
    QImage image = canvas(20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A small screen with the family's letter.
    const QColor face = poweredOff ? QColor(170, 170, 170) : family.colour;
    // The half-pixel offsets put the one-pixel pen on pixel centres, so the antialiased outlines
    // stay one pixel wide instead of blurring over two.
    p.setPen(QPen(face.darker(140), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 1.5, 17, 13), 2, 2);
    p.setBrush(face.darker(140));
    p.drawRect(QRectF(7.5, 15.5, 5, 2));
    p.drawRect(QRectF(5.5, 17.5, 9, 1));
    // A bold 10-pixel letter fits inside the 13-pixel-high face; if this family is not installed,
    // Qt substitutes another font and the letters may shift slightly.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 17, 13), Qt::AlignCenter, QString::fromLatin1(family.letter));
    return image;
}

// Builds a five-pointed star from ten points that alternate between the outer and inner radius, 36
// degrees apart, starting straight up at -90 degrees because y grows downward. For example, point
// 1 lies on the inner radius at -54 degrees.
QPainterPath star(QPointF centre, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? inner : outer;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// The default mark: a gold star with a darker outline when the VM is the default, a white star
// with a grey outline otherwise.
QImage defaultGlyph(bool isDefault)
{
    QImage image = canvas(24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = star(QPointF(12, 12.5), 10, 4.2);
    if (isDefault) {
        p.setPen(QPen(QColor(196, 130, 0), 1.2));
        p.setBrush(QColor(255, 190, 20));
    } else {
        p.setPen(QPen(QColor(150, 150, 150), 1.2));
        p.setBrush(Qt::white);
    }
    p.drawPath(path);
    return image;
}

// A power sign on a pale disc, green when running and red when stopped; lighter(185) tints the
// disc from the same colour as the stroke.
QImage powerGlyph(bool running)
{
    QImage image = canvas(24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = running ? QColor(30, 160, 60) : QColor(200, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(185));
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    QPen pen(colour, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree: the arc starts at 120 degrees and sweeps 300,
    // leaving a 60-degree gap at the top around 90 degrees where the vertical stroke stands.
    p.drawArc(QRectF(6, 6.5, 12, 12), 120 * 16, 300 * 16);
    p.drawLine(QPointF(12, 4.5), QPointF(12, 11.5));
    return image;
}

// An opaque 256-pixel square with a vertical gradient from white to a faint blue; RGB32 needs no
// transparent fill because the gradient covers every pixel.
QImage background()
{
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, 256);
    gradient.setColorAt(0, QColor(255, 255, 255));
    gradient.setColorAt(1, QColor(244, 247, 252));
    p.fillRect(image.rect(), gradient);
    return image;
}

} // namespace

// Writes every picture into the folder named by the first argument, or the working folder; each
// save is still tried after a failure, since &= evaluates its right side, and the exit status is 1
// if any failed.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;
    for (int i = 0; i < 10; ++i) {
        // os-0 to os-9 are the powered-on icons and os-10 to os-19 the powered-off ones of the
        // same families, so file i + 10 is the grey form of file i.
        ok &= osIcon(families[i], false).save(out.filePath(QStringLiteral("os-%1.png").arg(i)));
        ok &= osIcon(families[i], true).save(out.filePath(QStringLiteral("os-%1.png").arg(i + 10)));
    }
    // glyph-0 and glyph-1 are the default star on and off, glyph-2 the stopped and glyph-3 the
    // running power sign.
    ok &= defaultGlyph(true).save(out.filePath(QStringLiteral("glyph-0.png")));
    ok &= defaultGlyph(false).save(out.filePath(QStringLiteral("glyph-1.png")));
    ok &= powerGlyph(false).save(out.filePath(QStringLiteral("glyph-2.png")));
    ok &= powerGlyph(true).save(out.filePath(QStringLiteral("glyph-3.png")));
    ok &= background().save(out.filePath(QStringLiteral("background.png")));
    return ok ? 0 : 1;
}
