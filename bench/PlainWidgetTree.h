// The reference side of the widget benchmarks: a tree of widgets recorded once and made again
// of plain Qt widgets (a push button for a button, a line edit for a text field, a plain widget
// for anything else), with the same places, visibility and texts.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "platform/appkit/Button.h"

struct PlainWidgetNode {
    enum class Kind { plain, button, lineEdit } kind = Kind::plain;
    QRect geometry;
    bool hidden = false;
    QString text;
    std::vector<PlainWidgetNode> children;
};

inline PlainWidgetNode recordWidgetTree(const QWidget& widget) {
    PlainWidgetNode node;
    node.geometry = widget.geometry();
    node.hidden = widget.isHidden();
    if (const auto* button = dynamic_cast<const appkit::Button*>(&widget)) {
        node.kind = PlainWidgetNode::Kind::button;
        node.text = QString::fromStdString(button->title());
    } else if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        node.kind = PlainWidgetNode::Kind::lineEdit;
        node.text = field->text();
    }
    for (const QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) node.children.push_back(recordWidgetTree(*child));
    }
    return node;
}

// The recorded tree made again under the parent (none: a top-level widget the caller owns).
inline QWidget* buildPlainWidgetTree(const PlainWidgetNode& node, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (node.kind) {
        case PlainWidgetNode::Kind::button: widget = new QPushButton(node.text, parent); break;
        case PlainWidgetNode::Kind::lineEdit: widget = new QLineEdit(node.text, parent); break;
        case PlainWidgetNode::Kind::plain: widget = new QWidget(parent); break;
    }
    widget->setGeometry(node.geometry);
    for (const auto& child : node.children) buildPlainWidgetTree(child, widget);
    if (parent != nullptr) widget->setVisible(!node.hidden);
    return widget;
}
