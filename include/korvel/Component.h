// Component and Container: the base of the Smtp, Pop3 and Imap4 components and
// the design-time container a form keeps them in.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <korvel/Session.h>

namespace Korvel {

class Container;
class HostHooks;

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
///
/// Around each call a component offers its host the progress of a transfer
/// (SetProgressHandler), the protocol log (SetLogHandler), cancellation from any
/// thread (Cancel) and the server's last reply (LastReply); see Session.h for the
/// types.
///
/// Threads: a component is used by one thread at a time (calls from two threads
/// at once are not allowed, even for getters); different components run on
/// different threads freely, each with its own connection. Cancel() is the one
/// exception: any thread may call it at any time while the component exists.
/// The message-box handler, the message pump and the message language
/// (Platform.h) are process-wide: each is set through a call that is safe while
/// other threads run operations; the handlers are then called on every thread
/// that runs one, so they must be safe to call from several threads at once. Everything else
/// (properties, handlers set here) belongs to one component.
class Component {
  public:
    Component();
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

    // ---- Host hooks ---------------------------------------------------------------

    /// The handler called as a message is sent (Smtp), retrieved (Pop3), fetched
    /// or appended (Imap4); see ProgressHandler. Default: none (no reports, no
    /// cost). Set it while no operation of this component runs.
    void SetProgressHandler(ProgressHandler handler);
    /// The handler that gets every protocol line sent and received, each TLS
    /// outcome, each connect and close (see LogEntry: the same entries, masked
    /// the same way, as the trace file). Default: none. Set it while no operation
    /// of this component runs.
    void SetLogHandler(LogHandler handler);
    /// Stops the operation under way, from any thread or from a handler: a wait
    /// in a connect, a TLS handshake, a read or a write ends at once (well under
    /// 100 ms), the connection is closed without another byte sent (a message cut
    /// in the middle is never completed, so the server neither delivers nor
    /// stores it), and the operation returns the component's cancelled status
    /// (Smtp 701, Pop3 1301, Imap4 2201) with LastSockError 10004; it shows no
    /// message. IsConnected() is false afterwards. When no operation is waiting
    /// on the network, the request stays until one does (that one is then
    /// stopped as it starts) or until an operation returns the cancelled status.
    /// A host name lookup is not interrupted; a message whose final "." has gone
    /// out may still be delivered.
    void Cancel();
    /// The last reply the server gave to a command (its code and text), kept
    /// until the next reply, across connections. Default: empty.
    ServerReply LastReply() const;

  protected:
    /// Releases the component's resources: `disposing` is true for explicit
    /// disposal and false for finalisation. The base removes the component from
    /// its container.
    virtual void Dispose(bool disposing);

    /// For the destructor of the most derived class: Dispose(false) unless
    /// disposal already ran.
    void Finalize();

    /// The hooks the engine's transport reports to.
    HostHooks& Hooks() const { return *m_hooks; }

  private:
    friend class Container;

    Container* m_container = nullptr;
    bool m_disposed = false;
    std::unique_ptr<HostHooks> m_hooks;
};

/// A design-time container: the components a form holds, in the order they were
/// added. It does not own them; a component that is destroyed leaves it by
/// itself. Disposing or destroying the container disposes the components still in
/// it, the last added first.
class Container {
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
