using System;
using System.Collections.Generic;
using System.IO;
using Xunit;

namespace qel.bridge.definition.tests
{
    public class AdminTest : AdminFixture
    {
        [Fact]
        public void NativeLibraryAndAssembliesCarryOneVersion()
        {
            var attribute = (System.Reflection.AssemblyInformationalVersionAttribute)
                Attribute.GetCustomAttribute(typeof(Admin).Assembly,
                    typeof(System.Reflection.AssemblyInformationalVersionAttribute))!;
            // The SDK may append "+<commit>" as build metadata.
            string sAssembly = attribute.InformationalVersion.Split('+')[0];
            Assert.Equal(sAssembly, Native.sVersionGet());
            Assert.Matches(@"^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$", sAssembly);
        }

        [Fact]
        public void ItemGetCopiesTheMergedItemOrAnswersNull()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject, "a", "b");

            Item? a = m_admin.itemGet(sId, "a");
            Assert.NotNull(a);
            Assert.Equal(new[] {"a", "name of a", "about a"},
                         new[] {a!.sId, a.sName, a.sDescription});
            Assert.Null(m_admin.itemGet(sId, "x"));
            Assert.Null(m_admin.itemGet(Levels.sIdNew(), "a"));
        }

        [Theory]
        [InlineData(new[] {"a", "x", "b"}, new[] {"a", "b"})]
        [InlineData(new[] {"a", "a"}, new[] {"a", "a"})]
        [InlineData(new[] {"b", "root", "a"}, new[] {"b", "root", "a"})]
        [InlineData(new string[0], new string[0])]
        public void ItemsGetKeepsRequestOrderAndRepeats(string[] requested, string[] expected)
        {
            string sId = Levels.sIdNew();
            var root = new Node(new Item("root", "the root", ""));
            root.vNodeAdd(Levels.item("a"));
            root.vNodeAdd(Levels.item("b"));
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(root);
            m_admin.vDefinitionCreate(tree, Level.iProject);

            List<Item> items = m_admin.itemsGet(sId, new List<string>(requested));
            Assert.Equal(expected, items.ConvertAll(item => item.sId));
            foreach (Item item in items)
            {
                Assert.Equal(m_admin.itemGet(sId, item.sId)!.sName, item.sName);
            }
        }

        // Ids of many lengths, the list grown past every buffer a thread keeps, from a lazy
        // sequence that queries the administrator itself while it is enumerated.
        [Fact]
        public void ItemsGetTakesLongListsAndSequencesThatQueryMeanwhile()
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            var ids = new List<string>();
            for (int i = 0; i < 3000; ++i)
            {
                string sItemId = new string((char)('a' + i % 26), 1 + i % 40) + i;
                ids.Add(sItemId);
                tree.vNodeAdd(Levels.item(sItemId));
            }
            m_admin.vDefinitionCreate(tree, Level.iProject);

            IEnumerable<string> Querying()
            {
                string sLast = ids[ids.Count - 1];
                foreach (string sItemId in ids)
                {
                    Assert.Equal(new List<string> {sLast},
                                 m_admin.itemsGet(sId, new[] {sLast}).ConvertAll(i => i.sId));
                    yield return sItemId;
                }
            }
            Assert.Equal(ids, m_admin.itemsGet(sId, Querying()).ConvertAll(item => item.sId));
            Assert.Equal(ids, m_admin.itemsGet(sId, ids).ConvertAll(item => item.sId));
            Assert.Equal("name of " + ids[2999],
                         m_admin.itemsGet(sId, new[] {"none", ids[2999]})[0].sName);
        }

        [Fact]
        public void ItemsGetOfAnUnknownDefinitionIsAnEmptyList()
        {
            List<Item> items = m_admin.itemsGet(Levels.sIdNew(), new List<string> {"a"});
            Assert.NotNull(items);
            Assert.Empty(items);
        }

        [Fact]
        public void HasDefinitionAnswersForEveryLevel()
        {
            string sSys = Levels.sIdNew();
            Levels.vSysWrite(sSys, "a");
            string sProject = Levels.sIdNew();
            Levels.vCreate(m_admin, sProject, Level.iProject);

            Assert.True(m_admin.boHasDefinition(sSys));
            Assert.True(m_admin.boHasDefinition(sProject));
            Assert.False(m_admin.boHasDefinition(Levels.sIdNew()));
            Assert.False(m_admin.boHasDefinition(".."));
        }

        // The administrator behind `admin` is released, so a call that reached it would raise
        // ObjectDisposedException: a null text is refused before that.
        public static readonly TheoryData<Action<Admin>> s_nullTextCalls =
            new TheoryData<Action<Admin>> {
                admin => admin.itemGet(null!, "a"),
                admin => admin.itemGet("d", null!),
                admin => admin.itemsGet(null!, new List<string> {"a"}),
                admin => admin.itemsGet("d", new List<string> {"a", null!, "b"}),
                admin => admin.boHasDefinition(null!),
                admin => admin.writeAccessGet(null!),
            };

        [Theory]
        [MemberData(nameof(s_nullTextCalls))]
        public void NullTextIsRefusedBeforeTheAdministratorIsAsked(Action<Admin> call)
        {
            AdminWrapper released = AdminWrapper.instanceGet();
            var admin = new Admin(released);
            released.Dispose();

            var error = Assert.Throws<ArgumentNullException>(() => call(admin));
            Assert.Equal("NULLPTR is not supported for this conversion.", error.Message);
            Assert.Null(error.ParamName);
            Assert.Throws<ObjectDisposedException>(() => admin.itemGet("d", "a"));
        }

        // Every other null argument is refused by its name, before anything native is asked:
        // here too a call that reached the released administrator would raise
        // ObjectDisposedException, and one that used the null argument NullReferenceException.
        public static readonly TheoryData<Action<Admin>, string> s_nullArgumentCalls =
            new TheoryData<Action<Admin>, string> {
                {admin => admin.itemsGet("d", null!), "itemIds"},
                {admin => admin.vDefinitionCreate(null!, Level.iProject), "node"},
                {admin => admin.DefinitionChanged += null!, "value"},
                {admin => admin.DefinitionChanged -= null!, "value"},
                {admin => new Admin(null!), "admin"},
                {admin => new Node(null!), "item"},
                {admin => new Node(Levels.item("a")).vNodeAdd((Item)null!), "item"},
                {admin => new Node(Levels.item("a")).vNodeAdd((Node)null!), "child"},
                {admin => new DefinitionChangedEventArgs(null!, new Level[0]), "sDefinitionId"},
                {admin => new DefinitionChangedEventArgs("d", null!), "levels"},
            };

        [Theory]
        [MemberData(nameof(s_nullArgumentCalls))]
        public void NullArgumentIsRefusedByName(Action<Admin> call, string sName)
        {
            AdminWrapper released = AdminWrapper.instanceGet();
            var admin = new Admin(released);
            released.Dispose();

            var error = Assert.Throws<ArgumentNullException>(() => call(admin));
            Assert.Equal(sName, error.ParamName);
        }

        // Levels as numbers: the runtime cannot decode attribute arguments whose enumeration
        // lives in an assembly with a '#' in its name.
        [Theory]
        [InlineData(1, 1)]
        [InlineData(2, 2)]
        [InlineData(3, 2)]
        [InlineData(-1, 2)]
        public void DefinitionCreateWritesAtTheLevelAndIllegalOnesAtTheProject(int iLevel,
                                                                              int iWritten)
        {
            var written = (Level)iWritten;
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, (Level)iLevel, "a");

            foreach (Level other in new[] {Level.iSys, Level.iUser, Level.iProject})
            {
                Assert.Equal(other == written, File.Exists(Levels.document(other, sId)));
            }
            Assert.Equal(new List<string> {"a"}, Levels.itemIdsRead(written, sId));
            Assert.Equal("name of a", m_admin.itemGet(sId, "a")!.sName);
        }

        [Fact]
        public void DefinitionCreateTakesTheWholeTree()
        {
            string sId = Levels.sIdNew();
            var branch = new Node(Levels.item("branch"));
            branch.vNodeAdd(Levels.item("leaf"));
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(branch);
            branch.vNodeAdd(Levels.item("added later"));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            Assert.Equal(new List<string> {"branch", "leaf"},
                         Levels.itemIdsRead(Level.iProject, sId));
        }

        [Fact]
        public void EachWriteAccessIsNewAndHoldsNoLock()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject);
            using (WriteAccess first = m_admin.writeAccessGet(sId))
            using (WriteAccess second = m_admin.writeAccessGet(sId))
            {
                Assert.NotSame(first, second);
                Assert.True(second.boLock(Level.iProject));
                Assert.True(first.boLock(Level.iUser));
                Assert.False(first.boLock(Level.iProject));
                Assert.False(second.boLock(Level.iUser));
            }
        }

        // The administrator exists, so its folders, the tests' own, can no longer change.
        [Fact]
        public void LevelFoldersAreTheTestsOwnAndFixed()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject);
            Assert.True(File.Exists(Levels.document(Level.iProject, sId)));

            string sOther = Path.Combine(Path.GetTempPath(), "qel-managed-other");
            var error = Assert.Throws<ArgumentException>(
                () => AdminWrapper.vLevelFoldersSet(sOther, sOther, sOther));
            Assert.Equal("The level folders cannot change once the administrator exists",
                         error.Message);
            Levels.vCreate(m_admin, Levels.sIdNew(), Level.iProject);
            Assert.False(Directory.Exists(sOther));
            Assert.Equal("sUser", Assert.Throws<ArgumentNullException>(
                () => AdminWrapper.vLevelFoldersSet(sOther, null!, sOther)).ParamName);
        }
    }
}
