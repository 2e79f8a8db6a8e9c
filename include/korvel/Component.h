// Component and Container: the base of the Smtp, Pop3 and Imap4 components and
// the design-time container a form keeps them in.
#pragma once

#include <cstddef>
#include <vector>

#include <korvel/Export.h>

namespace Korvel {

class Container;

/// The base of Smtp, Pop3 and Imap4. A component may sit in one Container, and it
/// has two ends of life:
/// - explicit disposal, Dispose(): runs Dispose(true) the first time it is called
///   (later calls do nothing) and suppresses the later finalisation;
/// - finalisation, when the component is destroyed without explicit disposal: the
///   destructor of the derived class calls Finalize(), which runs Dispose(false).
/// Either way the component leaves its container. A derived class overrides
/// Dispose(bool) to release what it owns and then calls Component::Dispose(bool),
/// declares `using Component::Dispose;` (so that its own override does not hide
/// the public Dispose()), and calls Finalize() from its destructor (the base
/// destructor cannot, because the derived part is gone by then). The component
/// stays usable after Dispose() unless the derived class says otherwise.
class KORVEL_API Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    /// Leaves the container if still in one; runs no Dispose of its own.
    virtual ~Component();

    /// Explicit disposal: Dispose(true) once, then no finalisation.
    void Dispose();

    /// The container the component is in, or null.
    Container* GetContainer() const { return m_container; }
    /// True once Dispose() or Finalize() has run.
    bool IsDisposed() const { return m_disposed; }

  protected:
    /// Releases the component's resources: `disposing` is true for explicit
    /// disposal and false for finalisation. The base removes the component from
    /// its container.
    virtual void Dispose(bool disposing);

    /// For the destructor of the most derived class: Dispose(false) unless
    /// disposal already ran.
    void Finalize();

  private:
    friend class Container;

    Container* m_container = nullptr;
    bool m_disposed = false;
};

/// A design-time container: the components a form holds, in the order they were
/// added. It does not own them; a component that is destroyed leaves it by
/// itself. Disposing or destroying the container disposes the components still in
/// it, the last added first.
class KORVEL_API Container {
  public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    /// Dispose().
    virtual ~Container();

    /// Adds `component`, taking it out of the container it was in before; adding
    /// it again to this container changes nothing.
    void Add(Component& component);
    /// Takes `component` out; nothing when it is not in this container.
    void Remove(Component& component);

    /// The components in the order they were added.
    const std::vector<Component*>& Components() const { return m_components; }
    size_t Count() const { return m_components.size(); }

    /// Disposes every component still in the container, the last added first,
    /// and leaves the container empty.
    void Dispose();

  private:
    std::vector<Component*> m_components;
};

}  // namespace Korvel
