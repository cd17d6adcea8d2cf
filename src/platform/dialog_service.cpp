/*
 * Builds a request for each of the three shorthands and hands it to the virtual showBox. A front
 * end or a test therefore only has to show one request and return the button pressed.
 */
#include "platform/dialog_service.h"

QString captionForIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Warning:
        return QStringLiteral("警告");
    case BoxIcon::Error:
        return QStringLiteral("エラー");
    case BoxIcon::Information:
        return QStringLiteral("情報");
    case BoxIcon::Confirmation:
        return QStringLiteral("確認");
    case BoxIcon::None:
        break;
    }
    // BoxIcon::None has no caption, so a message dialog without an icon gets an empty caption.
    return QString();
}

int DialogService::messageDialog(const QString& text, BoxIcon icon, int buttons, bool atOwnerOffset)
{
    BoxRequest request;
    request.kind = BoxRequest::Kind::MessageDialog;
    request.caption = captionForIcon(icon);
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.atOwnerOffset = atOwnerOffset;
    return showBox(request);
}

int DialogService::systemBox(const QString& text, const QString& caption, BoxIcon icon, int buttons)
{
    BoxRequest request;
    request.kind = BoxRequest::Kind::SystemBox;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    return showBox(request);
}

void DialogService::showMessage(const QString& text)
{
    BoxRequest request;
    request.kind = BoxRequest::Kind::ShowMessage;
    // A fixed caption and only an OK button, never placed at the owner offset. The button pressed
    // is dropped.
    request.caption = QStringLiteral("Kelvra");
    request.text = text;
    request.buttons = BoxButton::Ok;
    request.atOwnerOffset = false;
    showBox(request);
}
