using System;
using System.Reflection;
using NUnit.Core;
using NUnit.Core.Filters;

namespace qel.bridge.definition.tests
{
    // Runs the tests of one fixture of this assembly in this process with NUnit's core, without
    // the console runner, whose remoting listener can keep the process from ending. Prints
    // each test's outcome and answers 0 only when tests ran and all of them passed.
    public static class TestMain
    {
        public static int Main(string[] args)
        {
            if (args.Length != 1)
            {
                Console.Error.WriteLine("usage: QelDefinitionBridgeTests.exe <fixture>");
                return 2;
            }
            CoreExtensions.Host.InitializeService();
            var runner = new SimpleTestRunner();
            if (!runner.Load(new TestPackage(Assembly.GetExecutingAssembly().Location)))
            {
                Console.Error.WriteLine("the tests could not be loaded");
                return 2;
            }
            TestResult result = runner.Run(new NullListener(),
                                           new SimpleNameFilter("qel.bridge.definition.tests." +
                                                                args[0]),
                                           false, LoggingThreshold.Off);
            int iRun = 0;
            int iFailed = 0;
            vReport(result, ref iRun, ref iFailed);
            Console.WriteLine("Tests run: {0}, failed: {1}", iRun, iFailed);
            return iRun > 0 && iFailed == 0 && result.IsSuccess ? 0 : 1;
        }

        // Counts the tests below `result` and the failures of their own, a failing set-up of a
        // suite included, and prints them.
        private static void vReport(TestResult result, ref int iRun, ref int iFailed)
        {
            bool boTest = !result.Test.IsSuite;
            if (boTest)
            {
                ++iRun;
                Console.WriteLine("{0}: {1}", result.ResultState, result.FullName);
            }
            if (!result.IsSuccess && (boTest || result.FailureSite != FailureSite.Child))
            {
                ++iFailed;
                Console.WriteLine("  {0}: {1}\n{2}", result.FullName, result.Message,
                                  result.StackTrace);
            }
            if (result.Results != null)
            {
                foreach (TestResult child in result.Results)
                {
                    vReport(child, ref iRun, ref iFailed);
                }
            }
        }
    }
}
