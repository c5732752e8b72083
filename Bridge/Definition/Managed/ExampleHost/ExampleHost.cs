using System;
using System.Collections.Generic;
using qel.bridge.definition;

// A host's use of the definitions: create a definition, query it, edit it at the user level.
// The level folders come from QEL_SYSTEM_DIR, QEL_USER_DIRS and QEL_PROJECT_DIR.
static class ExampleHost
{
    static void Main()
    {
        using (AdminWrapper wrapper = AdminWrapper.instanceGet())
        {
            var admin = new Admin(wrapper);

            var colours = new Node(new Item("colours", "Colours", "the palette"));
            colours.vNodeAdd(new Item("red", "Red", "the colour of fire"));
            colours.vNodeAdd(new Item("euro", "\u20AC", "a name beyond ASCII"));
            admin.vDefinitionCreate(colours, Level.iProject);

            Item? red = admin.itemGet("colours", "red");
            if (red != null)
            {
                Console.WriteLine("red is: {0} ({1})", red.sName, red.sDescription);
            }

            using (WriteAccess access = admin.writeAccessGet("colours"))
            {
                if (access.boLock(Level.iUser))
                {
                    access.vItemSet("colours", new Item("teal", "Teal", "blue-green"),
                                    Level.iUser);
                }
                else
                {
                    Console.WriteLine("Not edited: {0}", access.lockFailureGet(Level.iUser));
                }
            }  // The user document is written and its lock released here.

            foreach (Item item in admin.itemsGet("colours", new List<string> {"teal", "euro"}))
            {
                Console.WriteLine("After the edit, {0} is: {1} ({2})", item.sId, item.sName,
                                  item.sDescription);
            }
        }
    }
}
