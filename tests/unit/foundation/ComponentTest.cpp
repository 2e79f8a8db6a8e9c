#include <korvel/Component.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Korvel {
namespace {

/// A component that records how its ends of life run, as a derived class is
/// meant to: releasing in Dispose(bool), finalising from its destructor.
class Probe : public Component {
  public:
    Probe(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    explicit Probe(std::vector<std::string>& log, std::string name, Container& container)
        : Probe(log, std::move(name)) {
        container.Add(*this);
    }
    ~Probe() override { Finalize(); }

    using Component::Dispose;

  protected:
    void Dispose(bool disposing) override {
        m_log.push_back(m_name + (disposing ? " disposed" : " finalised"));
        Component::Dispose(disposing);
    }

  private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

using Log = std::vector<std::string>;

TEST(ComponentLife, DestroyingWithoutDisposalFinalises) {
    Log log;
    { Probe probe(log, "a"); }
    EXPECT_EQ(log, (Log{"a finalised"}));
}

TEST(ComponentLife, DisposalRunsOnceAndSuppressesFinalisation) {
    Log log;
    {
        Probe probe(log, "a");
        EXPECT_FALSE(probe.IsDisposed());
        probe.Dispose();
        probe.Dispose();
        EXPECT_TRUE(probe.IsDisposed());
    }
    EXPECT_EQ(log, (Log{"a disposed"}));
}

TEST(ComponentLife, ContainerKeepsComponentsInOrder) {
    Log log;
    Container container;
    Probe a(log, "a", container);
    Probe b(log, "b", container);
    EXPECT_EQ(container.Components(), (std::vector<Component*>{&a, &b}));
    EXPECT_EQ(a.GetContainer(), &container);
    container.Add(a);  // already there: no change
    EXPECT_EQ(container.Count(), 2U);
    container.Remove(a);
    EXPECT_EQ(a.GetContainer(), nullptr);
    EXPECT_EQ(container.Components(), (std::vector<Component*>{&b}));
    container.Remove(a);  // not there: no change
    EXPECT_EQ(container.Count(), 1U);
    EXPECT_TRUE(log.empty());
}

TEST(ComponentLife, DisposingTheContainerDisposesTheLastAddedFirst) {
    Log log;
    Container container;
    Probe a(log, "a", container);
    Probe b(log, "b", container);
    Probe c(log, "c", container);
    container.Dispose();
    EXPECT_EQ(log, (Log{"c disposed", "b disposed", "a disposed"}));
    EXPECT_EQ(container.Count(), 0U);
    EXPECT_EQ(b.GetContainer(), nullptr);
}

TEST(ComponentLife, ADisposedOrDestroyedComponentLeavesItsContainer) {
    Log log;
    Container container;
    auto a = std::make_unique<Probe>(log, "a", container);
    Probe b(log, "b", container);
    b.Dispose();
    EXPECT_EQ(container.Components(), (std::vector<Component*>{a.get()}));
    a.reset();
    EXPECT_EQ(container.Count(), 0U);
    EXPECT_EQ(log, (Log{"b disposed", "a finalised"}));
}

TEST(ComponentLife, AddingToAnotherContainerMovesTheComponent) {
    Log log;
    Container first;
    Container second;
    Probe a(log, "a", first);
    second.Add(a);
    EXPECT_EQ(first.Count(), 0U);
    EXPECT_EQ(second.Components(), (std::vector<Component*>{&a}));
    EXPECT_EQ(a.GetContainer(), &second);
}

TEST(ComponentLife, DestroyingTheContainerDisposesWhatItStillHolds) {
    Log log;
    Probe outside(log, "outside");
    {
        Container container;
        container.Add(outside);
    }
    EXPECT_EQ(log, (Log{"outside disposed"}));
    EXPECT_EQ(outside.GetContainer(), nullptr);
}

}  // namespace
}  // namespace Korvel
