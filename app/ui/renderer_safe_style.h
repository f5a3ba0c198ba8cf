// The style's raised surfaces (dialogs, menus, drop-downs, filled buttons,
// the drawer, switch handles) are drawn through a shader effect. The
// software renderer, which a machine without working OpenGL gets, cannot
// draw one and leaves those surfaces out entirely: a dialog's text then
// floats over the page. With that renderer, each such surface is drawn
// plainly instead, with a flat shadow line. The same renderer draws the
// style's ripple (the hover and press highlight) at the window's top-left
// corner wherever it is not inside such a surface: tool buttons, flat
// buttons, menu items, item delegates, check boxes and switches are drawn
// with a plain highlight shape on themselves instead.
#pragma once

#include <QUrl>

class QQmlEngine;

namespace quorvel {

// Call once per engine, before the first view is created. Does nothing
// unless the software renderer is in use.
void useRendererSafeStyle(QQmlEngine &engine);

// Where the style's elevation effect and the controls above are loaded
// from, given the renderer (true: software); other addresses are answered
// unchanged.
QUrl rendererSafeUrl(const QUrl &url, bool softwareRenderer);

} // namespace quorvel
