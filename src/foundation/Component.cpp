// Component and Container: containment and the two ends of a component's life.
#include <korvel/Component.h>

#include <algorithm>

#include "foundation/HostHooks.h"

namespace Korvel {

Component::Component() : m_hooks(std::make_unique<HostHooks>()) {}

void Component::SetProgressHandler(ProgressHandler handler) {
    m_hooks->SetProgressHandler(std::move(handler));
}

void Component::SetLogHandler(LogHandler handler) {
    m_hooks->SetLogHandler(std::move(handler));
}

void Component::Cancel() {
    m_hooks->Cancel();
}

ServerReply Component::LastReply() const {
    return m_hooks->LastReply();
}

Component::~Component() {
    if (m_container != nullptr) {
        m_container->Remove(*this);
    }
}

void Component::Dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    Dispose(true);
}

void Component::Dispose(bool /*disposing*/) {
    if (m_container != nullptr) {
        m_container->Remove(*this);
    }
}

void Component::Finalize() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    Dispose(false);
}

Container::~Container() {
    Dispose();
}

void Container::Add(Component& component) {
    if (component.m_container == this) {
        return;
    }
    if (component.m_container != nullptr) {
        component.m_container->Remove(component);
    }
    m_components.push_back(&component);
    component.m_container = this;
}

void Container::Remove(Component& component) {
    if (component.m_container != this) {
        return;
    }
    m_components.erase(std::remove(m_components.begin(), m_components.end(), &component),
                       m_components.end());
    component.m_container = nullptr;
}

void Container::Dispose() {
    while (!m_components.empty()) {
        Component* component = m_components.back();
        Remove(*component);
        component->Dispose();
    }
}

}  // namespace Korvel
