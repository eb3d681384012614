/*
 * Draws the pictures for the names in the asset table, so no image files are read here.
 * drawAssetPicture checks the name, looks in a cache shared by the threads, and otherwise takes
 * the size from the name and paints on a transparent square. drawGlyph picks the shape by
 * searching the name for known words, where the first match wins. Glyph supplies the strokes and
 * fills on a fixed 24 by 24 grid, which the painter scales to the picture's size.
 */
#include "AssetPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "framework/Views/Asset.h"

namespace framework::detail {

namespace {

bool has(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

// Glyphs on a 24 × 24 grid, stroked or filled in black.
class Glyph {
public:
    // Keeps a reference to the painter, which must outlive the Glyph. The pen is set on the
    // painter as well as kept in pen_, because line() draws with the painter's own pen while
    // stroke() passes pen_ itself.
    explicit Glyph(QPainter& p) : p_(p) {
        pen_ = QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p_.setPen(pen_);
        p_.setBrush(Qt::NoBrush);
    }
    void stroke(const QPainterPath& path) { p_.strokePath(path, pen_); }
    // A fill has no outline, so it comes out smaller than a stroke of the same path: a circle of
    // radius 8 is 16 units wide when filled, but 18 when stroked with the 2 unit pen.
    void fill(const QPainterPath& path) { p_.fillPath(path, Qt::black); }
    void line(double x1, double y1, double x2, double y2) { p_.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
    void circle(double x, double y, double r, bool filled = false) {
        QPainterPath path;
        path.addEllipse(QPointF(x, y), r, r);
        filled ? fill(path) : stroke(path);
    }
    void rect(double x, double y, double w, double h, double radius = 2, bool filled = false) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
        filled ? fill(path) : stroke(path);
    }
    void polygon(std::initializer_list<QPointF> points, bool filled) {
        QPainterPath path;
        path.addPolygon(QPolygonF(points));
        path.closeSubpath();
        filled ? fill(path) : stroke(path);
    }
    void polyline(std::initializer_list<QPointF> points) {
        QPainterPath path;
        path.addPolygon(QPolygonF(points));
        stroke(path);
    }
    // Angles are in degrees, start at three o'clock and grow counterclockwise. So 0 with a span of
    // 180 is the upper half of a circle, and 180 with a span of 180 the lower half.
    void arc(double x, double y, double r, double startDeg, double spanDeg) {
        QPainterPath path;
        // Moves to the start of the arc first; arcTo would otherwise join it to the path's origin
        // with a straight line.
        path.arcMoveTo(QRectF(x - r, y - r, 2 * r, 2 * r), startDeg);
        path.arcTo(QRectF(x - r, y - r, 2 * r, 2 * r), startDeg, spanDeg);
        stroke(path);
    }

    // A thick curve with a block at either end. The small form shrinks towards the top left
    // corner, which leaves the upper right free for waves or an arrow: its curve ends at (13.75,
    // 16) instead of (18, 21).
    void handset(bool small = false) {
        QPainterPath path;
        const double s = small ? 0.75 : 1.0;
        path.moveTo(5 * s + 1, 4 * s + 1);
        path.cubicTo(2 * s + 1, 8 * s + 1, 8 * s + 1, 17 * s + 1, 17 * s + 1, 20 * s + 1);
        QPen thick = pen_;
        thick.setWidthF(3.2);
        p_.strokePath(path, thick);
        rect(3 * s, 2 * s, 5 * s, 4 * s, 1.5, true);
        rect(16 * s, 17 * s, 5 * s, 4 * s, 1.5, true);
    }
    // Draws quarter circles towards the upper right with radii 4, 7.5 and 11. The third already
    // reaches x = 24, the edge of the grid, so a higher count runs out of the picture; a count of
    // 0 draws nothing.
    void waves(int count) {
        for (int i = 0; i < count; ++i) arc(13, 11, 4.0 + 3.5 * i, 0, 90);
    }
    void bubble(bool filled = false) {
        QPainterPath path;
        path.addRoundedRect(QRectF(3, 4, 18, 12), 4, 4);
        path.moveTo(7, 16);
        path.lineTo(6, 21);
        path.lineTo(12, 16);
        // For the fill, simplified() merges the body and the tail into one outline.
        filled ? fill(path.simplified()) : stroke(path);
    }
    // Scales the figure about the middle height of the grid, y = 12, and places it at cx. With
    // scale 0.7 the head moves from y = 8 to 8 * 0.7 + 0.3 * 12 = 9.2 and its radius falls from 4
    // to 2.8, so smaller figures stay vertically centred.
    void person(double cx = 12, double scale = 1) {
        circle(cx, 8 * scale + (1 - scale) * 12, 4 * scale);
        QPainterPath body;
        const double y = 20 * scale + (1 - scale) * 12;
        body.moveTo(cx - 7 * scale, y);
        body.cubicTo(cx - 7 * scale, 13 * scale + (1 - scale) * 12, cx + 7 * scale, 13 * scale + (1 - scale) * 12,
                     cx + 7 * scale, y);
        stroke(body);
    }
    void arrow(char direction, bool chevronOnly) {
        p_.save();
        p_.translate(12, 12);
        // The arrow is drawn pointing right and turned about the centre (12, 12). Positive angles
        // turn clockwise on screen, so 'd' is 90 degrees. A letter other than r, d or l points up.
        p_.rotate(direction == 'r' ? 0 : direction == 'd' ? 90 : direction == 'l' ? 180 : 270);
        p_.translate(-12, -12);
        if (!chevronOnly) line(4, 12, 19, 12);
        polyline({QPointF(13, 6), QPointF(19, 12), QPointF(13, 18)});
        p_.restore();
    }
    // The offset shifts the mark sideways so two can stand side by side: -2 spans x from 3 to 17,
    // and 3 spans 8 to 22.
    void check(double dx = 0) { polyline({QPointF(5 + dx, 12), QPointF(10 + dx, 17), QPointF(19 + dx, 7)}); }
    // A check mark cleared out of what is drawn already, so a filled shape
    // still shows its mark once the picture is tinted in one colour.
    void cutCheck() {
        p_.save();
        // Clear mode makes the pixels under the stroke transparent, whatever the pen's colour. It
        // works on what is already painted, so the shape has to be filled first, and restore()
        // must follow or later drawing would erase too.
        p_.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath path;
        path.addPolygon(QPolygonF({QPointF(7, 12), QPointF(10.5, 15.5), QPointF(17, 8.5)}));
        p_.strokePath(path, QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p_.restore();
    }
    void plus() {
        line(12, 5, 12, 19);
        line(5, 12, 19, 12);
    }
    void cross() {
        line(6, 6, 18, 18);
        line(18, 6, 6, 18);
    }
    void magnifier() {
        circle(10, 10, 6);
        line(14.5, 14.5, 20, 20);
    }
    // The closed bow is centred on the body with its legs at x = 7.5 and 16.5. The open one is
    // moved to the right, with legs at 12 and 20, so one leg stands beyond the body's right edge
    // at 19.
    void lock(bool open) {
        rect(5, 11, 14, 10, 2, true);
        if (open)
            arc(16, 8, 4, 0, 180);
        else
            arc(12, 9, 4.5, 0, 180);
        line(open ? 20 : 16.5, 9, open ? 20 : 16.5, 11);
        line(open ? 12 : 7.5, 9, open ? 12 : 7.5, 11);
    }
    void moon(bool filled) {
        QPainterPath disc, bite;
        disc.addEllipse(QPointF(12, 12), 8, 8);
        bite.addEllipse(QPointF(16, 9), 7, 7);
        // Taking a second circle, set up and to the right, out of the disc leaves a crescent.
        const QPainterPath shape = disc.subtracted(bite);
        filled ? fill(shape) : stroke(shape);
    }
    void gear() {
        circle(12, 12, 3);
        circle(12, 12, 7);
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart, run outwards from the rim; the first goes from (19,
            // 12) to (21.5, 12).
            const double a = qDegreesToRadians(45.0 * i);
            line(12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
        }
    }
    void funnel(bool filled) {
        polygon({QPointF(3, 5), QPointF(21, 5), QPointF(14, 13), QPointF(14, 20), QPointF(10, 18), QPointF(10, 13)},
                filled);
    }
    void page() {
        polygon({QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)}, false);
        polyline({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)});
    }
    void speaker() { polygon({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4), QPointF(12, 20), QPointF(7, 15), QPointF(3, 15)}, true); }
    void microphone() {
        rect(9, 3, 6, 11, 3, true);
        arc(12, 10, 6, 180, 180);
        line(12, 16, 12, 20);
    }
    void star(bool filled) {
        QPolygonF points;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between radius 9 for the tips and 4 for the
            // notches. Since y grows downwards, -90 degrees is the top, so the first tip lies at
            // (12, 3.5).
            const double a = qDegreesToRadians(-90.0 + 36 * i);
            const double r = i % 2 ? 4 : 9;
            points << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        }
        QPainterPath path;
        path.addPolygon(points);
        path.closeSubpath();
        filled ? fill(path) : stroke(path);
    }
    void exclamation() {
        line(12, 7, 12, 13);
        circle(12, 17, 1, true);
    }

private:
    QPainter& p_;
    QPen pen_;
};

// The order of the tests is part of the logic, because the first word found decides. Longer or
// more specific words have to come before the shorter ones they contain: lock_open before lock,
// plus_circle before plus, fast_forward before forward. Check a new word against the names that
// reach the tests below it.
void drawGlyph(Glyph& g, std::string_view n) {
    const auto ringing = n.find("call_incoming_");
    // 14 is the length of "call_incoming_", so the character tested is the one right after it. The
    // length check comes first to stay inside the name. A digit there is the number of waves, so
    // "call_incoming_2" gets two; without a digit the name goes on to the plain call_incoming
    // test.
    if (ringing != std::string_view::npos && ringing + 14 < n.size() &&
        std::isdigit(static_cast<unsigned char>(n[ringing + 14]))) {
        g.handset(true);
        g.waves(n[ringing + 14] - '0');
    } else if (has(n, "chatstatus_available")) {
        g.circle(12, 12, 8, true);
    } else if (has(n, "chatstatus_away")) {
        g.circle(12, 12, 8);
        g.polyline({QPointF(12, 7), QPointF(12, 12), QPointF(16, 14)});
    } else if (has(n, "chatstatus_dnd")) {
        g.circle(12, 12, 8);
        g.line(8, 12, 16, 12);
    } else if (has(n, "chat_empfangen")) {
        g.check(-2);
        g.check(3);
    } else if (has(n, "chat_gelesen")) {
        g.circle(12, 12, 9);
        g.check(-2);
        g.check(2);
    } else if (has(n, "chat_gesendet")) {
        g.check();
    } else if (has(n, "chat_fehler") || has(n, "status_not_ok")) {
        g.circle(12, 12, 9);
        g.exclamation();
    } else if (has(n, "connection_error")) {
        g.polygon({QPointF(12, 3), QPointF(21, 20), QPointF(3, 20)}, false);
        g.exclamation();
    } else if (has(n, "chat")) {
        // Reached only by chat names that none of the tests above took, such as those for status
        // and delivery marks, which contain "chat" as well.
        g.bubble();
    } else if (has(n, "accept_call")) {
        g.circle(12, 12, 11);
        g.handset(true);
    } else if (has(n, "decline_call") || has(n, "hangup")) {
        g.handset();
        g.cross();
    } else if (has(n, "call_outgoing")) {
        g.handset(true);
        g.polyline({QPointF(14, 3), QPointF(21, 3), QPointF(21, 10)});
        g.line(21, 3, 13, 11);
    } else if (has(n, "call_incoming")) {
        g.handset(true);
        g.polyline({QPointF(13, 4), QPointF(13, 11), QPointF(20, 11)});
        g.line(13, 11, 21, 3);
    } else if (has(n, "call_history")) {
        g.circle(12, 12, 9);
        g.polyline({QPointF(12, 6), QPointF(12, 12), QPointF(16, 15)});
    } else if (has(n, "holdAndAnswer") || has(n, "switchAndHold")) {
        g.handset(true);
        g.line(17, 4, 17, 11);
        g.line(21, 4, 21, 11);
    } else if (has(n, "call_center") || has(n, "headset")) {
        g.arc(12, 13, 8, 0, 180);
        g.rect(2, 12, 5, 8, 2, true);
        g.rect(17, 12, 5, 8, 2, true);
    } else if (has(n, "kurzwahl")) {
        g.polygon({QPointF(13, 2), QPointF(5, 14), QPointF(11, 14), QPointF(10, 22), QPointF(19, 9), QPointF(13, 9)},
                  true);
    } else if (has(n, "appicon")) {
        g.rect(2, 2, 20, 20, 5, false);
        g.bubble(true);
    } else if (has(n, "arrow_") || has(n, "chevron_")) {
        // A name without a direction word points right. For example, "chevron_left" gives 'l' and
        // is drawn without a shaft.
        const char dir = has(n, "_down") ? 'd' : has(n, "_up") ? 'u' : has(n, "_left") ? 'l' : 'r';
        g.arrow(dir, has(n, "chevron_"));
    } else if (has(n, "checkmark_empty")) {
        g.circle(12, 12, 9);
    } else if (has(n, "checkmark_full")) {
        g.circle(12, 12, 10, true);
        g.cutCheck();
    } else if (has(n, "plus_circle")) {
        g.circle(12, 12, 10);
        g.plus();
    } else if (has(n, "plus")) {
        g.plus();
    } else if (has(n, "cancel")) {
        g.cross();
    } else if (has(n, "backspace")) {
        g.polygon({QPointF(2, 12), QPointF(8, 5), QPointF(21, 5), QPointF(21, 19), QPointF(8, 19)}, false);
        g.line(11, 9, 17, 15);
        g.line(17, 9, 11, 15);
    } else if (has(n, "search")) {
        g.magnifier();
    } else if (has(n, "lock_open")) {
        g.lock(true);
    } else if (has(n, "lock")) {
        g.lock(false);
    } else if (has(n, "dnd_on")) {
        g.moon(true);
    } else if (has(n, "dnd_off")) {
        g.moon(false);
    } else if (has(n, "settings")) {
        g.gear();
    } else if (has(n, "filter_fill")) {
        g.funnel(true);
    } else if (has(n, "filter")) {
        g.funnel(false);
    } else if (has(n, "conference") || has(n, "social_group")) {
        g.person(7, 0.7);
        g.person(17, 0.7);
        g.person(12, 0.85);
    } else if (has(n, "contact") || has(n, "adressbuch")) {
        g.person();
    } else if (has(n, "menu")) {
        g.line(4, 7, 20, 7);
        g.line(4, 12, 20, 12);
        g.line(4, 17, 20, 17);
    } else if (has(n, "more")) {
        g.circle(5, 12, 2, true);
        g.circle(12, 12, 2, true);
        g.circle(19, 12, 2, true);
    } else if (has(n, "numberfield")) {
        // Gives a keypad of ten dots: three full rows, then a fourth row with only the middle
        // column.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                if (row < 3 || col == 1) g.circle(6 + 6 * col, 4 + 5.3 * row, 1.8, true);
    } else if (has(n, "fast_forward")) {
        g.polygon({QPointF(3, 6), QPointF(12, 12), QPointF(3, 18)}, true);
        g.polygon({QPointF(12, 6), QPointF(21, 12), QPointF(12, 18)}, true);
    } else if (has(n, "rewind")) {
        g.polygon({QPointF(21, 6), QPointF(12, 12), QPointF(21, 18)}, true);
        g.polygon({QPointF(12, 6), QPointF(3, 12), QPointF(12, 18)}, true);
    } else if (has(n, "play")) {
        g.polygon({QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}, true);
    } else if (has(n, "pause")) {
        g.rect(6, 4, 4, 16, 1, true);
        g.rect(14, 4, 4, 16, 1, true);
    } else if (has(n, "stop")) {
        g.rect(5, 5, 14, 14, 2, true);
    } else if (has(n, "voice_record")) {
        g.microphone();
    } else if (has(n, "record")) {
        g.circle(12, 12, 8, true);
    } else if (has(n, "mute_on")) {
        g.microphone();
        g.line(4, 4, 20, 20);
    } else if (has(n, "mute_off")) {
        g.microphone();
    } else if (has(n, "speaker_mute")) {
        g.speaker();
        g.line(15, 9, 21, 15);
        g.line(21, 9, 15, 15);
    } else if (has(n, "speaker_up") || has(n, "volume")) {
        g.speaker();
        // The arcs run from -60 to 60 degrees, so they open away from the speaker, to the right.
        g.arc(12, 12, 4, -60, 120);
        g.arc(12, 12, 8, -60, 120);
    } else if (has(n, "speaker")) {
        g.speaker();
        g.arc(12, 12, 5, -60, 120);
    } else if (has(n, "bluetooth")) {
        g.polyline({QPointF(6, 7), QPointF(17, 16), QPointF(12, 21), QPointF(12, 3), QPointF(17, 8), QPointF(6, 17)});
    } else if (has(n, "notification")) {
        QPainterPath bell;
        bell.moveTo(5, 18);
        bell.cubicTo(7, 15, 6, 4, 12, 4);
        bell.cubicTo(18, 4, 17, 15, 19, 18);
        bell.closeSubpath();
        g.stroke(bell);
        g.circle(12, 20, 1.5, true);
    } else if (has(n, "copy")) {
        g.rect(8, 8, 12, 13, 2);
        g.polyline({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3), QPointF(16, 3), QPointF(16, 5)});
    } else if (has(n, "paste")) {
        g.rect(5, 5, 14, 17, 2);
        g.rect(9, 2, 6, 5, 1, true);
    } else if (has(n, "edit")) {
        g.polygon({QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}, false);
    } else if (has(n, "link")) {
        // The corner radius is half the height, which makes round ends, and the two links overlap
        // between x = 10 and 14.
        g.rect(2, 8, 12, 8, 4);
        g.rect(10, 8, 12, 8, 4);
    } else if (has(n, "location")) {
        QPainterPath pin;
        pin.moveTo(12, 22);
        pin.cubicTo(4, 13, 4, 3, 12, 3);
        pin.cubicTo(20, 3, 20, 13, 12, 22);
        g.stroke(pin);
        g.circle(12, 9, 2.5, true);
    } else if (has(n, "photo")) {
        g.rect(3, 5, 18, 14, 2);
        g.polygon({QPointF(5, 17), QPointF(10, 11), QPointF(13, 14), QPointF(16, 12), QPointF(19, 17)}, true);
    } else if (has(n, "info")) {
        g.circle(12, 12, 9);
        g.line(12, 11, 12, 17);
        g.circle(12, 7.5, 1, true);
    } else if (has(n, "favorite")) {
        g.star(false);
    } else if (has(n, "refresh")) {
        // Starting at 30 degrees and spanning 300 leaves a gap of 60 degrees on the right, with
        // the arrowhead at its upper end.
        g.arc(12, 12, 7, 30, 300);
        g.polygon({QPointF(19, 4), QPointF(19, 10), QPointF(13, 9)}, true);
    } else if (has(n, "send")) {
        g.polygon({QPointF(3, 4), QPointF(21, 12), QPointF(3, 20), QPointF(6, 12)}, true);
    } else if (has(n, "forward") || has(n, "redirection") || has(n, "weiterleitung")) {
        QPainterPath path;
        path.moveTo(4, 19);
        path.cubicTo(4, 11, 9, 9, 19, 9);
        g.stroke(path);
        g.polyline({QPointF(15, 5), QPointF(19, 9), QPointF(15, 13)});
    } else if (has(n, "login") || has(n, "logout")) {
        g.polyline({QPointF(13, 3), QPointF(20, 3), QPointF(20, 21), QPointF(13, 21)});
        g.line(3, 12, 14, 12);
        // Both share the frame and the shaft; only the arrowhead differs, at the frame's end for
        // login and at the far end for logout.
        if (has(n, "login"))
            g.polyline({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)});
        else
            g.polyline({QPointF(7, 8), QPointF(3, 12), QPointF(7, 16)});
    } else if (has(n, "voicemail")) {
        g.circle(7, 13, 4);
        g.circle(17, 13, 4);
        g.line(7, 17, 17, 17);
    } else if (has(n, "sliderknob")) {
        g.circle(12, 12, 9, true);
    } else if (has(n, "cti")) {
        // The letters "cti" also occur in "connection_error" and "redirection", so those tests
        // must stay above this one.
        g.rect(3, 4, 18, 12, 2);
        g.line(8, 20, 16, 20);
        g.line(12, 16, 12, 20);
    } else if (has(n, "document") || has(n, "legal_notice")) {
        g.page();
        g.line(9, 13, 16, 13);
        g.line(9, 17, 16, 17);
    } else {
        // A table name that contains none of the words still gets a picture, a plain rounded
        // square.
        g.rect(3, 3, 18, 18, 4);
    }
}

bool inTable(std::string_view name) {
    return std::any_of(Asset::all.begin(), Asset::all.end(), [&](const ImageAsset& a) { return a.name == name; });
}

}  // namespace

// Reads the picture's height in pixels from its name, so "_44h" gives 44 and "_40_h" gives 40.
// Only the last h in the name is looked at; if no usable number stands before it, the height is
// 44.
int assetPictureHeight(std::string_view name) {
    // The last run of digits followed by "h" or "_h" ("_44h", "_40_h").
    const auto end = name.rfind('h');
    // Testing for 0 as well keeps name[end - 1] below from reading before the start.
    if (end == std::string_view::npos || end == 0) return 44;
    std::size_t digitsEnd = name[end - 1] == '_' ? end - 1 : end;
    std::size_t start = digitsEnd;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    // At most three digits are accepted, so the value passed to stoi is 999 or less and cannot
    // overflow.
    if (start == digitsEnd || digitsEnd - start > 3) return 44;
    return std::stoi(std::string(name.substr(start, digitsEnd - start)));
}

std::optional<QImage> drawAssetPicture(std::string_view name) {
    // An unknown name gives nullopt, which lets ImageAsset::image go on to the pictures registered
    // by the application. It also limits the cache to names from the table.
    if (!inTable(name)) return std::nullopt;
    // A picture depends on its name alone: each is drawn once and shared
    // (a bubble cell asks for its pictures every time it shows an item).
    static std::mutex lock;
    static std::map<std::string, QImage, std::less<>> drawn;
    {
        // The lock covers only the lookup, not the drawing, so a slow picture does not hold up
        // other threads.
        std::lock_guard guard(lock);
        if (auto found = drawn.find(name); found != drawn.end()) return found->second;
    }
    const int height = assetPictureHeight(name);
    QImage image(height, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before shapes are painted over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the grid to the picture: at height 48 one unit is two pixels, so the normal pen is four
    // pixels wide.
    painter.scale(height / 24.0, height / 24.0);
    Glyph glyph(painter);
    drawGlyph(glyph, name);
    // Painting must be finished before the image is copied into the cache and returned.
    painter.end();
    std::lock_guard guard(lock);
    // Two threads may both have drawn the same name by now. emplace keeps the first picture, and
    // the other thread returns its own, which looks the same. Copies of a QImage share their
    // pixels until one is changed.
    drawn.emplace(std::string(name), image);
    return image;
}

}  // namespace framework::detail
