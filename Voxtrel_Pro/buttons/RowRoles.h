// Roles a chain row class declares by deriving from them. They ask nothing of the row; code
// that needs to know whether a row may be dragged, renamed, listed in a chain table or bypassed
// tests for the role rather than for each class.
#pragma once

class DraggableButtonProtocol {
protected:
    ~DraggableButtonProtocol() = default;
};

class RenamingButtonProtocol {
protected:
    ~RenamingButtonProtocol() = default;
};

class StandardTableViewButtonProtocol {
protected:
    ~StandardTableViewButtonProtocol() = default;
};

class ProtocolBypassButton {
protected:
    ~ProtocolBypassButton() = default;
};

class PluginButtonProtocol {
protected:
    ~PluginButtonProtocol() = default;
};

class DelayButtonProtocol {
protected:
    ~DelayButtonProtocol() = default;
};

class SignalMeterProtocol {
protected:
    ~SignalMeterProtocol() = default;
};

class RecorderButtonProtocol {
protected:
    ~RecorderButtonProtocol() = default;
};
